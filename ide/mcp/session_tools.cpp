// The tools with which an orchestrator acts on other sessions and checkpoints: stopping a helper
// (at once, on the person's word left before they went, or by asking them) and asking the person to
// go back to a checkpoint.
#include "common/clock.hpp"
#include "ide/continuity/away_grants.hpp"
#include "ide/events/event_log.hpp"
#include "ide/inbox/agent_question.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/inbox/session_cards.hpp"
#include "ide/landing/project_checkpoints.hpp"
#include "ide/mcp/tool_bodies.hpp"
#include "ide/permissions/hand.hpp"
#include "ide/projects/person.hpp"
#include "ide/review/review_reach.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/sessions/session_scope.hpp"
#include "ide/sessions/sessions_context.hpp"
#include "ide/terminal/terminal_end.hpp"

namespace morvik::ide {
namespace {

// A missing terminal list becomes an error the agent can read; the list is dereferenced after this
// check.
std::expected<void, std::string> stop_terminal(SessionsContext& sessions, const Session& target) {
  if (!sessions.terminals) return std::unexpected(std::string("the terminal list is unavailable"));
  return stop_session_terminal(*sessions.terminals, target.id);
}

// False when nobody is recorded as opener, and also when the opener can't be found or is no
// orchestrator. In each of these cases the session counts as the person's, which leads towards
// asking them instead of stopping it.
bool started_by_orchestrator(SessionsContext& sessions, const Session& target) {
  if (!target.opened_by) return false;
  const auto opener = find_session(*sessions.sessions, *target.opened_by);
  return opener && opener->role == SessionRole::orchestrator;
}

// The project whose permission applies: the first one in the target's scope, or else the project
// the session itself names. It can be empty, and then no away grant is looked up.
std::optional<std::string> permission_project(const SessionsContext& sessions, const Session& target) {
  const auto scope = session_projects_in_scope(sessions, target);
  if (!scope.empty()) return scope.front().name;
  return target.project;
}

}  // namespace

namespace tool_bodies {

std::string default_checkpoint_label(std::string_view label) { return "Checkpoint by " + actor_label(label); }

namespace {

// Without `project` the caller's own scope decides; without `checkpoint` the first in the
// project's list is taken.
struct RewindArgs {
  std::string why;
  std::optional<std::string> project;
  std::optional<std::string> checkpoint;
};
const json::Record<RewindArgs>& json_codec(json::Tag<RewindArgs>) {
  static const auto codec = tool_arguments<RewindArgs>("RewindArgs")
                                .field("why", &RewindArgs::why, k_text)
                                .field("project", &RewindArgs::project, k_text | json::optional)
                                .field("checkpoint", &RewindArgs::checkpoint, k_text | json::optional);
  return codec;
}

// After the refusals, three roads are tried in order: the permission level, the word the person
// left before they went, and a card in Needs you. The first two stop the terminal at once; the
// third only proposes it.
Answer stop_session(const SessionArgs& a, const ToolCallContext& call) {
  SessionsContext& sessions = call.sessions();
  auto target = session_in_reach(sessions, call.caller, a.session);
  if (!target) return std::unexpected(std::move(target.error()));
  const std::string& label = target->label;
  if (target->id == call.caller.id) return std::unexpected(std::string("That is this session; the person stops it."));
  // Asked before the live check, so a closed shell is still refused as the person's own and is
  // never pointed at clear_session.
  if (target->role == SessionRole::terminal)
    return std::unexpected(label + " is the person's own shell, not an agent: only they close it.");
  if (!target->live)
    return std::unexpected(
        label + " (" + target->id +
        ") has already stopped. clear_session removes its worktree when nothing in it would be lost.");
  const bool by_orchestrator = started_by_orchestrator(sessions, *target);
  const auto project = permission_project(sessions, *target);
  const bool agent = target->role != SessionRole::orchestrator;
  // All three must hold: an orchestrator opened the target, the target is no orchestrator itself,
  // and the permission answer is go. Any other answer falls through to the next road.
  if (by_orchestrator && agent && ask_hand(call.state<Hand>().get(), project, "session.stop") == HandAnswer::go) {
    // A stop that fails ends the call with its error; it does not go on to raise a card.
    if (auto stopped = stop_terminal(sessions, *target); !stopped) return std::unexpected(std::move(stopped.error()));
    return "Stopped " + label + " (" + target->id +
           "). Its worktree and its work stay: land it, resume it, or clear_session it when nothing in it would be "
           "lost.";
  }
  // Who started the helper does not matter here, so a grant also covers one the person opened.
  // Orchestrators are left out, and a project is needed because grants are looked up by project.
  if (agent && project) {
    if (const auto grant = find_away_grant(call.data_folder(), away::GrantKind::stop, *project)) {
      if (auto stopped = stop_terminal(sessions, *target); !stopped) return std::unexpected(std::move(stopped.error()));
      const std::string answer = "Stopped " + label + " (" + target->id +
                                 ") on the person's word before they went (\"" + grant->words +
                                 "\"). Its worktree and its work stay.";
      // Recorded after the stop has succeeded, and under the person's name, since it was done on
      // their word. Without an event log the stop still stands and the answer is the same.
      if (const auto events = call.state<EventLog>())
        record_event(*events, event_with_by(event_with_project(new_event("acted", answer), *project),
                                            person_name(call.data_folder())));
      return answer;
    }
  }
  // The card prefers the project the session names and falls back to its scope, the reverse of
  // permission_project, which looks at the scope first.
  std::string change_project = target->project.value_or("");
  if (change_project.empty()) change_project = permission_project(sessions, *target).value_or("");
  const auto inbox = call.state<InboxStore>();
  if (!inbox) return std::unexpected(std::string(k_inbox_unavailable));
  auto card = ask_person_about_act(
      *inbox, call.caller,
      StoredChange{
          .action = "stop", .project = change_project, .source = target->id, .path = target->id, .name = label},
      now_secs());
  if (!card) return std::unexpected(std::move(card.error()));
  // The wording follows who opened the session, not which check sent it here: an orchestrator
  // opened by another orchestrator gets the first sentence, a helper opened by the person the
  // second.
  const std::string reason = by_orchestrator ? "At the person's permission level, stopping a helper is theirs to tap"
                                             : "It was started by the person, so stopping it is theirs";
  return reason + ": proposed (" + card->id + ") in Needs you. " + label +
         " stops when they tap Approve; its worktree and its work stay either way.";
}

// Changes no files itself: it picks a checkpoint and raises a card, and the person does the rest.
Answer request_rewind(const RewindArgs& a, const ToolCallContext& call) {
  auto project = session_project(call.scope(), a.project);
  if (!project) return std::unexpected(std::move(project.error()));
  const auto review = call.state<ReviewReach>();
  const auto checkpoints = checkpoints_of_project(review ? review->checkpoints_file : "", project->name);
  std::optional<Checkpoint> chosen;
  if (const auto& id = a.checkpoint) {
    // Ids are compared exactly, so "C1" does not find "c1". The search covers this project's
    // checkpoints alone, so another project's id is refused as well.
    const auto found = std::ranges::find(checkpoints, *id, &Checkpoint::id);
    if (found == checkpoints.end()) return std::unexpected(project->name + " has no checkpoint " + *id + ".");
    chosen = *found;
  } else {
    if (checkpoints.empty())
      return std::unexpected(project->name + " has no checkpoint to go back to; checkpoint makes one.");
    // Relies on the list coming newest first: with checkpoints at 100 and 200, the one at 200 is
    // chosen.
    chosen = checkpoints.front();
  }
  const auto inbox = call.state<InboxStore>();
  if (!inbox) return std::unexpected(std::string(k_inbox_unavailable));
  // The fields carry other things than their names suggest: `source` holds the reason, `path` the
  // checkpoint's id and `name` its label.
  auto card = ask_person_about_act(
      *inbox, call.caller,
      StoredChange{
          .action = "rewind", .project = project->name, .source = a.why, .path = chosen->id, .name = chosen->label},
      now_secs());
  if (!card) return std::unexpected(std::move(card.error()));
  return "Asked the person (" + card->id + "): \"" + card->question +
         "\" Going back is theirs alone: they open Rewind and do it, and the present is checkpointed first. Their "
         "reply arrives in your input beginning with [from the person].";
}

}  // namespace

Answer stop_session(const ToolCallContext& call) { return with_arguments(call, stop_session); }
Answer request_rewind(const ToolCallContext& call) { return with_arguments(call, request_rewind); }

}  // namespace tool_bodies
}  // namespace morvik::ide
