// adopt_kit: an agent proposes adopting the brain kit in a repository of its projects. The person
// gets an adoption card in the inbox; nothing is written here, and nothing before they approve it.
#include <mutex>

#include "common/clock.hpp"
#include "common/fs/paths.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/inbox/session_cards.hpp"
#include "ide/mcp/tool_bodies.hpp"
#include "ide/records/repository_record.hpp"

namespace morvik::ide::tool_bodies {
namespace {

constexpr std::string_view k_nothing_proposed = " Nothing was proposed.";

// The name of the repository at a folder `repository_by_name` answered.
std::optional<std::string> repository_name_at(std::vector<Project> scope, std::string_view folder) {
  for (Project& project : scope)
    for (Repository& repository : project.repositories)
      if (fs::same_path_key(repository.path, folder)) return std::move(repository.name);
  return std::nullopt;
}

// The open adoption card of the folder, if one waits for the person.
std::optional<std::string> open_adoption_card(InboxStore& inbox, std::string_view folder) {
  auto cards = inbox.cards.lock();
  if (!cards) return std::nullopt;
  for (const Stored& card : **cards) {
    const auto* offer = card.payload ? std::get_if<AdoptOffer>(&*card.payload) : nullptr;
    if (offer && !card.answer && fs::same_path_key(offer->repository_path, folder)) return card.id;
  }
  return std::nullopt;
}

struct AdoptKitArgs {
  std::string repository;
};
const json::Record<AdoptKitArgs>& json_codec(json::Tag<AdoptKitArgs>) {
  static const auto codec =
      tool_arguments<AdoptKitArgs>("AdoptKitArgs").field("repository", &AdoptKitArgs::repository, k_text);
  return codec;
}

Answer adopt_kit(const AdoptKitArgs& a, const ToolCallContext& call) {
  auto folder = repository_by_name(call.scope(), call.caller, a.repository);
  if (!folder) return std::unexpected(std::move(folder.error()));
  const auto found = repository_name_at(call.scope(), *folder);
  if (!found) return std::unexpected("There is no repository called \"" + a.repository + "\" in this project.");
  const std::string& name = *found;
  if (has_brain_folder(*folder))
    return std::unexpected(name + " has a Morvik brain already (its .ai folder), so there is nothing to adopt." +
                           std::string(k_nothing_proposed));
  const auto inbox = call.state<InboxStore>();
  if (!inbox) return std::unexpected(std::string(k_inbox_unavailable));

  // The look for a waiting proposal and the new card are one step, so two calls at once raise one card.
  static std::mutex proposing;
  const std::lock_guard one_at_a_time(proposing);
  if (const auto waiting = open_adoption_card(*inbox, *folder))
    return std::unexpected("Adopting the Morvik kit in " + name + " waits for the person already (" + *waiting + ")." +
                           std::string(k_nothing_proposed));
  Stored card = new_inbox_card(*inbox, call.caller, "adopt", "Adopt the Morvik kit in " + name + "?", std::nullopt,
                               std::nullopt, now_secs());
  card.detail = actor_label(call.caller.label) + " proposes giving " + name +
                " the kit's governed file set (.ai/ and the kit's guards). Nothing is written until you read the "
                "plan and tap Start.";
  card.payload = AdoptOffer{.repository_path = *folder, .repository_name = name};
  auto raised = push_inbox_card(*inbox, std::move(card));
  if (!raised) return std::unexpected(std::move(raised.error()));
  return "Proposed to the person (" + raised->id + "): adopting the Morvik kit in " + name +
         ". Nothing is written until they read the plan and tap Start; their answer arrives in your input beginning "
         "with [from the person].";
}

}  // namespace

Answer adopt_kit(const ToolCallContext& call) { return with_arguments(call, adopt_kit); }

}  // namespace morvik::ide::tool_bodies
