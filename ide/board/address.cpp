/*
 * Writes addresses and raised-at records as JSON and reads them back, and also renders an address
 * as one line for people. The JSON side rests on the codecs, which fix the words, keys and key
 * order; the serialize and deserialize functions are thin wrappers over them. The readable line
 * takes a separate path: address_text visits the variant and collects its fields in a TextFields,
 * without using the codecs. A new kind of address therefore needs both an entry in the union codec
 * and a branch in the visitor.
 */
#include "ide/board/address.hpp"

#include "common/json/read.hpp"

namespace morvik::ide {
namespace {

// Capitalised names for the readable line; the JSON form uses the lower-case words of the Tier
// codec instead. The return after the switch answers for a value outside the four tiers.
std::string_view tier_name(Tier tier) {
  switch (tier) {
    case Tier::main:
      return "Main";
    case Tier::project:
      return "Project";
    case Tier::repository:
      return "Repository";
    case Tier::agent:
      return "Agent";
  }
  return "Main";
}

// A text value as the address's text form shows it: in double quotes, escaped as in JSON, so the
// closing quote is the value's end.
std::string shown_text(std::string_view text) {
  std::string out = "\"";
  json::append_escaped(out, text);
  out += '"';
  return out;
}

// Builds the braces one field at a time: the first add writes the opening brace, later ones a
// comma. Values go in exactly as given, so free text has to pass through shown_text first, while
// tier names go in bare.
struct TextFields {
  std::string out;
  bool first = true;
  void add(std::string_view name, std::string_view value) {
    out += first ? " { " : ", ";
    first = false;
    out += name;
    out += ": ";
    out += value;
  }
  // With no field added, the name comes back alone, without empty braces.
  std::string close(std::string_view alternative) {
    return std::string(alternative) + (first ? std::string() : out + " }");
  }
};

}  // namespace

const json::Words<Tier>& json_codec(json::Tag<Tier>) {
  // A function-local static is built on the first call, once even when several threads arrive
  // together, so callers can keep the returned reference while the program runs.
  static const json::Words<Tier> codec(
      "Tier",
      {{"main", Tier::main}, {"project", Tier::project}, {"repository", Tier::repository}, {"agent", Tier::agent}});
  return codec;
}

const json::Record<RaisedAt>& json_codec(json::Tag<RaisedAt>) {
  using R = RaisedAt;
  static const auto codec = json::record<R>("RaisedAt")
                                .field("tier", &R::tier)
                                .field("project", &R::project, json::optional)
                                .field("repository", &R::repository, json::optional)
                                .field("session", &R::session)
                                .field("repositoryOrchestratorRuns", &R::repository_orchestrator_runs);
  return codec;
}

const json::Union<Address>& json_codec(json::Tag<Address>) {
  using D = DesignAgentAddress;
  using B = BuildAgentAddress;
  using P = ProjectOrchestratorAddress;
  using O = OperationsHelperAddress;
  using R = RepositoryOrchestratorAddress;
  using I = PersonInboxAddress;
  using T = TierAboveAddress;
  // The kind is stored inside the object, beside its own fields: a project orchestrator of p
  // becomes {"to":"projectOrchestrator","project":"p"}. These tag words are part of the stored
  // format, so renaming one would make items already written with it unreadable. The main address
  // has no fields and is just its tag.
  static const auto codec =
      json::Union<Address>::internal("Address", "to")
          .fields("designAgent", json::Record<D>::variant("Address", "DesignAgent")
                                     .field("project", &D::project)
                                     .field("repository", &D::repository))
          .fields("buildAgent", json::Record<B>::variant("Address", "BuildAgent")
                                    .field("project", &B::project)
                                    .field("repository", &B::repository))
          .fields("projectOrchestrator",
                  json::Record<P>::variant("Address", "ProjectOrchestrator").field("project", &P::project))
          .fields("operationsHelper",
                  json::Record<O>::variant("Address", "OperationsHelper").field("project", &O::project))
          .fields("repositoryOrchestrator", json::Record<R>::variant("Address", "RepositoryOrchestrator")
                                                .field("project", &R::project)
                                                .field("repository", &R::repository))
          .unit<MainAddress>("main")
          .fields("personInbox", json::Record<I>::variant("Address", "PersonInbox")
                                     .field("raisedBy", &I::raised_by)
                                     .field("forSession", &I::for_session))
          .fields("tierAbove",
                  json::Record<T>::variant("Address", "TierAbove").field("from", &T::from).field("tier", &T::tier));
  return codec;
}

// Both functions append to out and keep what it already holds, so a caller can build a larger
// object around the result.
void serialize_raised_at(const RaisedAt& raised, std::string& out) { out += json::write_text(raised); }
void serialize_address(const Address& address, std::string& out) { out += json::write_text(address); }

std::expected<RaisedAt, std::string> deserialize_raised_at(const json::Value& value) {
  return json::read_value<RaisedAt>(value);
}
std::expected<Address, std::string> deserialize_address(const json::Value& value) {
  return json::read_value<Address>(value);
}

std::string address_text(const Address& address) {
  TextFields f;
  // The branch is chosen at compile time because the alternatives have different members; an
  // ordinary if would not compile for those lacking a repository, say. Fields appear in the order
  // they are added.
  return std::visit(
      [&](const auto& a) -> std::string {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, DesignAgentAddress>) {
          f.add("project", shown_text(a.project));
          f.add("repository", shown_text(a.repository));
          return f.close("DesignAgent");
        } else if constexpr (std::is_same_v<A, BuildAgentAddress>) {
          f.add("project", shown_text(a.project));
          f.add("repository", shown_text(a.repository));
          return f.close("BuildAgent");
        } else if constexpr (std::is_same_v<A, ProjectOrchestratorAddress>) {
          f.add("project", shown_text(a.project));
          return f.close("ProjectOrchestrator");
        } else if constexpr (std::is_same_v<A, OperationsHelperAddress>) {
          f.add("project", shown_text(a.project));
          return f.close("OperationsHelper");
        } else if constexpr (std::is_same_v<A, RepositoryOrchestratorAddress>) {
          f.add("project", shown_text(a.project));
          f.add("repository", shown_text(a.repository));
          return f.close("RepositoryOrchestrator");
        } else if constexpr (std::is_same_v<A, MainAddress>) {
          return "Main";
        } else if constexpr (std::is_same_v<A, PersonInboxAddress>) {
          f.add("raised_by", tier_name(a.raised_by));
          f.add("for_session", shown_text(a.for_session));
          return f.close("PersonInbox");
        } else {
          // This last branch is a plain else, so an alternative added to the variant without its
          // own branch lands here: it fails to compile unless it has from and tier, and with them
          // it would be shown as TierAbove.
          f.add("from", tier_name(a.from));
          f.add("tier", tier_name(a.tier));
          return f.close("TierAbove");
        }
      },
      address);
}

}  // namespace morvik::ide
