/*
 * Picks one address for a work item from the type of its kind and from where it was raised, or
 * gives one sentence that refuses it. Kinds that need a project or a repository first ask a helper
 * for the names and hand its refusal on unchanged; the others go straight to an address. No state
 * is kept, so the same kind and raiser give the same answer each time.
 */
#include "ide/board/work_routing.hpp"

#include "common/text/unicode.hpp"

namespace morvik::ide {
namespace {

// The label opens the sentence, so it has to read as its subject: "landing" gives "landing belongs
// to a project, and none is named".
std::string project_sentence(std::string_view label) {
  return std::string(label) + " belongs to a project, and none is named";
}
std::string repository_sentence(std::string_view label) {
  return std::string(label) + " goes to an agent in a repository, and none is named";
}

// Only a missing project refuses. An empty name counts as named and is passed on.
std::expected<std::string, std::string> project_of(const RaisedAt& raised, std::string_view label) {
  if (!raised.project) return std::unexpected(project_sentence(label));
  return *raised.project;
}

PersonInboxAddress to_the_person(const RaisedAt& raised) { return {raised.tier, raised.session}; }

}  // namespace

std::expected<std::pair<std::string, std::string>, std::string> project_and_repository(const RaisedAt& raised,
                                                                                       std::string_view label) {
  // The project is tested first, so a raiser with neither name gets the project sentence alone.
  if (!raised.project) return std::unexpected(project_sentence(label));
  if (!raised.repository) return std::unexpected(repository_sentence(label));
  return std::pair{*raised.project, *raised.repository};
}

std::expected<Address, std::string> check_work_kind(const WorkKind& work, const RaisedAt& raised) {
  using Result = std::expected<Address, std::string>;
  return std::visit(
      [&](const auto& kind) -> Result {
        using K = std::decay_t<decltype(kind)>;
        // Both kinds need the same two names and differ only in the label and in the agent
        // addressed.
        if constexpr (std::is_same_v<K, SeenWork> || std::is_same_v<K, EngineWork>) {
          constexpr bool seen = std::is_same_v<K, SeenWork>;
          auto both = project_and_repository(raised, seen ? "a screen" : "engine work");
          if (!both) return std::unexpected(both.error());
          if constexpr (seen)
            return DesignAgentAddress{both->first, both->second};
          else
            return BuildAgentAddress{both->first, both->second};
        } else if constexpr (std::is_same_v<K, SpansRepositoriesWork>) {
          auto project = project_of(raised, "work across repositories");
          if (!project) return std::unexpected(project.error());
          return ProjectOrchestratorAddress{*project};
        } else if constexpr (std::is_same_v<K, LandingWorkKind>) {
          auto project = project_of(raised, "landing");
          if (!project) return std::unexpected(project.error());
          return OperationsHelperAddress{*project};
        } else if constexpr (std::is_same_v<K, IdeReleaseWork>) {
          return MainAddress{};
        } else if constexpr (std::is_same_v<K, PersonDecisionWork>) {
          // The trimming serves the test alone: "   " is refused just as "" is.
          if (text::trim_white_space(kind.recommendation).empty())
            return std::unexpected("a decision goes to the person only with a recommendation (LOOP-SPEC §1, §2)");
          return to_the_person(raised);
        } else if constexpr (std::is_same_v<K, PermissionBlockWork>) {
          // Tested before the tier, so that a block only the person can settle reaches them from
          // main too, where other blocks are refused.
          if (kind.person_only) return to_the_person(raised);
          switch (raised.tier) {
            case Tier::main:
              return std::unexpected(
                  "a permission block goes to the person only when it is theirs alone (a passphrase, money, an "
                  "account); main settles the rest (LOOP-SPEC §2)");
            case Tier::project:
              return TierAboveAddress{Tier::project, Tier::main};
            case Tier::repository:
              return TierAboveAddress{Tier::repository, Tier::project};
            case Tier::agent:
              // The flag alone decides here, and a missing repository name doesn't matter, since
              // the address holds tiers and no names.
              return TierAboveAddress{Tier::agent,
                                      raised.repository_orchestrator_runs ? Tier::repository : Tier::project};
          }
          return std::unexpected("unknown tier");
        } else {
          // Any kind not matched above lands here and must have `touches` to compile. Only the
          // compile slot needs a project.
          if (kind.touches != Touches::compile_slot) return MainAddress{};
          auto project = project_of(raised, "the compile slot");
          if (!project) return std::unexpected(project.error());
          // The address needs a repository name, so the flag without one falls back to the
          // project's orchestrator.
          if (raised.repository && raised.repository_orchestrator_runs)
            return RepositoryOrchestratorAddress{*project, *raised.repository};
          return ProjectOrchestratorAddress{*project};
        }
      },
      work);
}

}  // namespace morvik::ide
