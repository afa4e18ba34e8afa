// ask_waiver: an orchestrator asks the person for a short waiver to act directly in one repository.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "common/clock.hpp"
#include "common/fs/paths.hpp"
#include "common/json/value.hpp"
#include "common/text/ascii.hpp"
#include "common/text/join.hpp"
#include "ide/inbox/away_forward.hpp"
#include "ide/inbox/inbox_reach.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/inbox/question_cards.hpp"
#include "ide/mcp/tool_bodies.hpp"
#include "ide/permissions/policy.hpp"

namespace morvik::ide {
namespace {

// Matches a name without regard to ASCII case, or a path by its path key, and gives a copy of the
// first match in project order. If two projects hold repositories of the same name, the earlier
// project's is taken.
std::optional<Repository> repository_in_scope(const std::vector<Project>& scope, std::string_view named) {
  for (const Project& project : scope)
    for (const Repository& repository : project.repositories)
      if (text::ascii_lower(repository.name) == text::ascii_lower(named) || fs::same_path_key(repository.path, named))
        return repository;
  return std::nullopt;
}

}  // namespace

namespace tool_bodies {
namespace {

struct WaiverArgs {
  // Holds either the text or the sentence to refuse with. Decoding therefore does not stop at a
  // missing field, and ask_waiver decides which refusal is told first.
  std::expected<std::string, std::string> repository;
  std::vector<json::Raw> acts;  // its texts are the acts; anything but a list is no acts
  std::expected<std::string, std::string> reason;
  std::optional<double> minutes;  // a whole number of zero or more is asked; anything else asks the most
};
const json::Record<WaiverArgs>& json_codec(json::Tag<WaiverArgs>) {
  // Built once, at the first call, and shared by later ones. Each `refusal` belongs to the field
  // named just before it.
  static const auto codec = tool_arguments<WaiverArgs>("WaiverArgs")
                                .field("repository", &WaiverArgs::repository, k_text)
                                .refusal("`repository` is required: where you ask to act.")
                                .field("acts", &WaiverArgs::acts, json::lenient | json::defaulted)
                                .field("reason", &WaiverArgs::reason, k_text)
                                .refusal("`reason` is required: why it cannot wait to go through its orchestrator.")
                                .field("minutes", &WaiverArgs::minutes, json::lenient | json::optional);
  return codec;
}

// Checks run from the policy to the repository, the acts, the reason and the minutes, and the
// first failure is returned. Nothing is stored until all have passed; then the card is added, the
// pending waiver is written with the card's id, and the answer tells the caller what to wait for.
Answer ask_waiver(const WaiverArgs& a, const ToolCallContext& call) {
  // Read anew on each call, so a changed policy counts from the next request. It is judged before
  // any argument, since with no waiver to be had the arguments do not matter.
  const EffectivePolicy policy = effective_policy(call.data_folder());
  if (policy.approver == WaiverApprover::admin)
    return std::unexpected(std::string(
        "The policy says only an administrator grants a waiver, and this IDE has no administrator's seat yet, so none "
        "can be granted. The work goes through its orchestrator (file_goal)."));
  if (policy.most_minutes == 0)
    return std::unexpected(
        std::string("The policy grants no waivers. The work goes through its orchestrator (file_goal)."));
  const auto& named = a.repository;
  if (!named) return std::unexpected(named.error());
  const auto repository = repository_in_scope(call.scope(), *named);
  if (!repository) return std::unexpected("There is no repository called \"" + *named + "\" in your projects.");
  // Items that are not texts are dropped: [3, null] leaves no acts and is refused like an empty
  // list. Repeated acts are kept as sent.
  std::vector<std::string> acts;
  for (const json::Raw& item : a.acts)
    if (auto act = json::read_text<std::string>(item.text)) acts.push_back(std::move(*act));
  if (acts.empty()) return std::unexpected("`acts` is required: which of " + all_act_names() + " you ask to do.");
  for (const std::string& act : acts)
    if (!waiver_act_from_name(act))
      return std::unexpected(act + " is not an act a waiver covers; they are " + all_act_names() + ".");
  const auto& reason = a.reason;
  if (!reason) return std::unexpected(reason.error());
  // Zero counts as whole so that it is refused below and not raised to the most. With a limit of
  // 60, 2.5, -5 and a missing value all ask for 60.
  const bool whole = a.minutes && *a.minutes >= 0 && std::trunc(*a.minutes) == *a.minutes;
  const double asked = whole ? *a.minutes : policy.most_minutes;
  // Compared while still a double: a value such as 18446744073709551616 does not fit the 32-bit
  // number it is cast to later, and such a cast would be undefined.
  if (asked < 1 || asked > policy.most_minutes)
    return std::unexpected("A waiver lasts 1 to " + std::to_string(policy.most_minutes) +
                           " minutes; ask again to renew it.");

  // A path without a last component is shown whole, so the question always names a place.
  const std::string place(fs::last_component(repository->path).empty() ? repository->path
                                                                       : fs::last_component(repository->path));
  const auto minutes = static_cast<std::uint32_t>(asked);
  const std::string length = std::to_string(minutes);
  const std::string question = actor_label(call.caller.label) + " asks to act directly in " + place + " for " + length +
                               " minutes \u2014 " + text::join(act_phrases(acts), ", ") +
                               " \u2014 because: " + *reason +
                               ". Normally this goes through its orchestrator. Allow it?";
  // Offered on the card as the suggested answer and quoted in the reply to the caller, so both
  // have to come from this one text.
  const std::string allow = "Allow for " + length + " minutes";
  const auto inbox = call.state<InboxStore>();
  if (!inbox) return std::unexpected(std::string("the inbox is unavailable"));
  // The card comes first because the waiver stores the card's id, which is what ties the person's
  // answer to it.
  auto card = add_question_card(*inbox, call.caller, question, allow, now_secs());
  if (!card) return std::unexpected(std::move(card.error()));
  std::string waiver_id;
  {
    // Held over reading, numbering and writing. Without it two calls could read the same list,
    // take the same id, and the later write would drop the other's waiver.
    std::lock_guard<std::mutex> held(waivers_lock());
    std::vector<Waiver> waivers = read_waivers(call.data_folder());
    // Numbered by the length of the list: two kept waivers make the next one w-3. The ids stay
    // unique as long as entries are not taken out of the list.
    waiver_id = "w-" + std::to_string(waivers.size() + 1);
    waivers.push_back(Waiver{.id = waiver_id,
                             .card = card->id,
                             .session = call.caller.id,
                             .label = call.caller.label,
                             .repository = repository->path,
                             .acts = acts,
                             .minutes = minutes,
                             .reason = *reason,
                             .asked_at = now_secs()});
    if (auto written = write_waivers(call.data_folder(), waivers); !written)
      return std::unexpected(std::move(written.error()));
  }
  // Runs after the lock is released, so forwarding the card does not hold up other waiver calls.
  // The text is put at the end of the reply and may be empty.
  const std::string away =
      away_card_forward_text(*call.reach<InboxReach>(), call.caller, card->id, question, std::string("No"));
  return "Asked the person (" + card->id + "): waiver " + waiver_id + " for " + length + " minutes in " + place +
         ". Nothing is let through until they answer \u201c" + allow + "\u201d; it then holds " + length +
         " minutes from their answer, and you can ask again to renew it." + away;
}

}  // namespace

// The name has two overloads. with_arguments is given the one that takes parsed WaiverArgs, and
// this one is the entry that starts from the raw call.
Answer ask_waiver(const ToolCallContext& call) { return with_arguments(call, ask_waiver); }

}  // namespace tool_bodies
}  // namespace morvik::ide
