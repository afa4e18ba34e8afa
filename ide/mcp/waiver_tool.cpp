// ask_waiver: an orchestrator asks the person for a short waiver to act directly in one repository.
#include <algorithm>
#include <mutex>

#include "common/clock.hpp"
#include "common/fs/paths.hpp"
#include "common/json/value.hpp"
#include "common/text/ascii.hpp"
#include "common/text/join.hpp"
#include "ide/inbox/away_forward.hpp"
#include "ide/inbox/question_cards.hpp"
#include "ide/mcp/tool_bodies.hpp"
#include "ide/permissions/policy.hpp"
#include "ide/state/main_state.hpp"
#include "ide/state/snapshots.hpp"

namespace morvik::ide {
namespace {

std::optional<Repository> repository_in_scope(const MainState& main, const Session& caller, std::string_view named) {
  for (const Project& project : projects_in_scope(main, caller))
    for (const Repository& repository : project.repositories)
      if (text::ascii_lower(repository.name) == text::ascii_lower(named) || fs::same_path_key(repository.path, named))
        return repository;
  return std::nullopt;
}

// The acts as the agent gave them: a list of texts only; anything else is no acts.
std::vector<std::string> given_acts(const json::Value& arguments) {
  const json::Value* acts = arguments.is_object() ? arguments.find("acts") : nullptr;
  std::vector<std::string> names;
  if (!acts || !acts->is_array()) return names;
  for (const json::Value& act : acts->elements()) {
    if (!act.is_string()) return {};
    names.emplace_back(act.string());
  }
  return names;
}

}  // namespace

namespace tool_bodies {

Answer ask_waiver(const ToolCallContext& call) {
  MainState& main = call.main;
  const EffectivePolicy policy = effective_policy(main.data_folder);
  if (policy.approver == WaiverApprover::admin)
    return std::unexpected(std::string(
        "The policy says only an administrator grants a waiver, and this IDE has no administrator's seat yet, so none "
        "can be granted. The work goes through its orchestrator (file_goal)."));
  if (policy.most_minutes == 0)
    return std::unexpected(
        std::string("The policy grants no waivers. The work goes through its orchestrator (file_goal)."));
  auto named =
      required_text_argument_or(call.arguments, "repository", "`repository` is required: where you ask to act.");
  if (!named) return std::unexpected(std::move(named.error()));
  const auto repository = repository_in_scope(main, call.caller, *named);
  if (!repository) return std::unexpected("There is no repository called \"" + *named + "\" in your projects.");
  const std::vector<std::string> acts = given_acts(call.arguments);
  if (acts.empty()) return std::unexpected("`acts` is required: which of " + all_act_names() + " you ask to do.");
  for (const std::string& act : acts)
    if (!waiver_act_from_name(act))
      return std::unexpected(act + " is not an act a waiver covers; they are " + all_act_names() + ".");
  auto reason = required_text_argument_or(call.arguments, "reason",
                                          "`reason` is required: why it cannot wait to go through its orchestrator.");
  if (!reason) return std::unexpected(std::move(reason.error()));
  const std::uint64_t minutes = whole_number_argument(call.arguments, "minutes").value_or(policy.most_minutes);
  if (minutes < 1 || minutes > policy.most_minutes)
    return std::unexpected("A waiver lasts 1 to " + std::to_string(policy.most_minutes) +
                           " minutes; ask again to renew it.");

  const std::string place(fs::last_component(repository->path).empty() ? repository->path
                                                                       : fs::last_component(repository->path));
  const std::string length = std::to_string(minutes);
  const std::string question = actor_label(call.caller.label) + " asks to act directly in " + place + " for " + length +
                               " minutes \u2014 " + text::join(act_phrases(acts), ", ") +
                               " \u2014 because: " + *reason +
                               ". Normally this goes through its orchestrator. Allow it?";
  const std::string allow = "Allow for " + length + " minutes";
  if (!main.inbox) return std::unexpected(std::string("the inbox is unavailable"));
  auto card = add_question_card(*main.inbox, call.caller, question, allow, now_secs());
  if (!card) return std::unexpected(std::move(card.error()));
  std::string waiver_id;
  {
    std::lock_guard<std::mutex> held(waivers_lock());
    std::vector<Waiver> waivers = read_waivers(main.data_folder);
    waiver_id = "w-" + std::to_string(waivers.size() + 1);
    waivers.push_back(Waiver{.id = waiver_id,
                             .card = card->id,
                             .session = call.caller.id,
                             .label = call.caller.label,
                             .repository = repository->path,
                             .acts = acts,
                             .minutes = static_cast<std::uint32_t>(minutes),
                             .reason = *reason,
                             .asked_at = now_secs()});
    if (auto written = write_waivers(main.data_folder, waivers); !written)
      return std::unexpected(std::move(written.error()));
  }
  const std::string away = away_card_forward_text(main, call.caller, card->id, question, std::string("No"));
  return "Asked the person (" + card->id + "): waiver " + waiver_id + " for " + length + " minutes in " + place +
         ". Nothing is let through until they answer \u201c" + allow + "\u201d; it then holds " + length +
         " minutes from their answer, and you can ask again to renew it." + away;
}

}  // namespace tool_bodies
}  // namespace morvik::ide
