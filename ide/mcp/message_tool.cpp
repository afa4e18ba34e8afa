// message_agent: an agent's words to another session. It finds the addressee (by id, by name, or a
// helper's own orchestrator), keeps a split seat's Talk from hearing helpers directly, lets the
// stuck check stop an orchestrator that goes round in circles with a helper, delivers the words and
// says how the delivery went.
#include "common/fs/paths.hpp"
#include "common/json/nlohmann.hpp"
#include "ide/board/board_store.hpp"
#include "ide/inbox/delivery.hpp"
#include "ide/inbox/inbox_reach.hpp"
#include "ide/inbox/set_aside_record.hpp"
#include "ide/loop/ask_loop.hpp"
#include "ide/loop/loop_slot.hpp"
#include "ide/mcp/held_words.hpp"
#include "ide/mcp/loop_road.hpp"
#include "ide/mcp/message_task.hpp"
#include "ide/mcp/stuck_check.hpp"
#include "ide/mcp/tool_bodies.hpp"
#include "ide/sessions/session_match.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/sessions/session_scope.hpp"
#include "ide/sessions/sessions_context.hpp"
#include "ide/talk_split/talk_split.hpp"
#include "ide/transcripts/transcript_state.hpp"

namespace morvik::ide::tool_bodies {
namespace {

// Tests the role alone, so main, project and repository seats all pass; code that cares which of
// them it has checks `level` as well.
bool is_orchestrator_session(const Session& s) { return s.role == SessionRole::orchestrator; }

// Neither key for the words is required by the codec, so message_agent has to refuse by itself
// when both are missing.
struct MessageArgs {
  std::optional<std::string> text;
  std::optional<std::string> message;  // the words, when not in `text`
  // May be left out by a helper or a reader only, for whom own_orchestrator then picks the
  // addressee.
  std::optional<std::string> session;
  std::optional<MessageTask> task;  // none unless it has a title
};
const json::Record<MessageArgs>& json_codec(json::Tag<MessageArgs>) {
  static const auto codec = tool_arguments<MessageArgs>("MessageArgs")
                                .field("text", &MessageArgs::text, k_text | json::optional)
                                .field("message", &MessageArgs::message, k_text | json::optional)
                                .field("session", &MessageArgs::session, k_text | json::optional)
                                .field("task", &MessageArgs::task, json::lenient | json::optional);
  return codec;
}

// Ids in the order given, as in "n1, n2", for the refusals that ask the caller to choose one.
std::string joined_ids(const std::vector<const Session*>& sessions) {
  std::string out;
  for (const Session* s : sessions) out += (out.empty() ? "" : ", ") + s->id;
  return out;
}

// The orchestrator a helper or reader answers to when it names nobody: the one that opened it, its
// repository's orchestrator, its project's, then the main orchestrator.
std::optional<Session> own_orchestrator(SessionsContext& sessions, const Session& caller) {
  // Sessions are moved out of the snapshot, which relies on it being this call's own copy and not
  // the registry's storage. Ended orchestrators are dropped here, so no rule below can pick one.
  std::vector<Session> live;
  for (Session& s : sessions_snapshot(*sessions.sessions))
    if (s.live && is_orchestrator_session(s)) live.push_back(std::move(s));
  // When several seats fit a rule, the earliest in snapshot order answers.
  const auto first = [&](auto&& fits) -> std::optional<Session> {
    for (const Session& s : live)
      if (fits(s)) return s;
    return std::nullopt;
  };
  // The opener counts only while it is a running orchestrator; otherwise the search goes on. A
  // helper opened by m1 in a repository kept by r1 reaches m1, since this rule comes first.
  if (caller.opened_by)
    if (auto found = first([&](const Session& s) { return s.id == *caller.opened_by; })) return found;
  if (auto found = first([&](const Session& s) {
        return s.level == OrchestratorLevel::repository && fs::same_path_nocase(s.repo_path, caller.repo_path);
      }))
    return found;
  // A helper may carry no project of its own, so the projects it falls under are worked out from
  // its scope and compared by name.
  const auto scope = session_projects_in_scope(sessions, caller);
  if (auto found = first([&](const Session& s) {
        // A repository seat can name a project too. Without the level test, the seat of a
        // different repository in the same project could answer here as if it led the project.
        if (s.level == OrchestratorLevel::main || s.level == OrchestratorLevel::repository || !s.project) return false;
        return std::ranges::any_of(scope, [&](const Project& p) { return p.name == *s.project; });
      }))
    return found;
  return first([](const Session& s) { return s.level == OrchestratorLevel::main; });
}

// The id a `session` argument names: a registered id as it stands, else the one session within
// reach whose name it is, preferring running ones.
std::expected<std::string, std::string> named_session_id(SessionsContext& sessions, const Session& caller,
                                                         const std::string& name) {
  // An id is taken before any name and without a look at scope or at whether it is running;
  // addressee leaves that to session_in_reach. So a foreign id such as h2 is refused as belonging
  // to another project, while a foreign name is simply not found.
  if (find_session(*sessions.sessions, name)) return name;
  // Matching works on the normalised key, while the refusals repeat the name as the caller wrote
  // it.
  const std::string key = session_name_key(name);
  const bool main_mode = names_main_orchestrator(key);
  std::vector<Session> candidates;
  // The caller is left out, so its own name finds nothing and can't make another session of that
  // name ambiguous.
  for (Session& s : sessions_snapshot(*sessions.sessions))
    if (s.id != caller.id && sessions_share_scope(sessions, caller, s)) candidates.push_back(std::move(s));
  // These point into `candidates`, which must not grow or be reordered from here on. `matches`
  // holds the running ones too.
  std::vector<const Session*> matches, live;
  // Each search starts one past the last hit; starting at the hit itself would find it again
  // without end.
  for (auto at = next_matching_session(candidates, 0, main_mode, key, sessions.models); at;
       at = next_matching_session(candidates, *at + 1, main_mode, key, sessions.models)) {
    matches.push_back(&candidates[*at]);
    if (candidates[*at].live) live.push_back(&candidates[*at]);
  }
  // One running match wins over any number of ended ones: with n1 and n2 ended and n3 running
  // under one name, the answer is n3.
  if (live.size() == 1) return live.front()->id;
  if (live.size() > 1)
    return std::unexpected("More than one running session is called " + name + ": " + joined_ids(live) +
                           ". Name one by its id.");
  if (matches.empty())
    return std::unexpected("There is no session " + name + "; project_map lists them, by id and by name.");
  // Nothing running matched if this is reached, so a single ended session is still a clear answer.
  if (matches.size() == 1) return matches.front()->id;
  return std::unexpected("More than one session is called " + name + ", none of them running: " + joined_ids(matches) +
                         ". Name one by its id.");
}

// Settles on an id first, by name or by the fallback, and checks it afterwards, so both ways pass
// through the same last two tests.
std::expected<Session, std::string> addressee(SessionsContext& sessions, const Session& caller,
                                              const MessageArgs& args) {
  std::string id;
  if (const auto& name = args.session) {
    auto named = named_session_id(sessions, caller, *name);
    if (!named) return std::unexpected(std::move(named.error()));
    id = std::move(*named);
  } else if (caller.role == SessionRole::agent || caller.role == SessionRole::reader) {
    auto own = own_orchestrator(sessions, caller);
    if (!own)
      return std::unexpected(
          std::string("`session` is required: no orchestrator is running for this project to answer."));
    id = own->id;
  } else {
    return std::unexpected(std::string("`session` is required."));
  }
  // Reached by a caller that gives its own id, since a search by name leaves the caller out and
  // the fallback yields orchestrators to helpers and readers.
  if (id == caller.id) return std::unexpected(std::string("That is this session; message another one."));
  // The gate for every id, including those that came from the registry or from `opened_by` with no
  // scope test.
  return session_in_reach(sessions, caller, id);
}

// A helper's words to a split seat go to the seat's loop, which gives its Talk a digest.
Answer through_the_loop(LoopSender& loop, const Session& caller, const Session& to, const std::string& words) {
  // The seat is named to the loop by its talk key, not by its session id.
  door::ToolCall call{
      .kind = door::ToolKind::send_to_orchestrator,
      .payload = door::SendToOrchestrator{.orchestrator = talk_seat_key(to).value_or(""), .text = words}};
  // The call is made in the helper's name, so the loop can tell whose words these are. If asking
  // fails, the error becomes the refusal and nothing is put in the seat's inbox.
  const auto reply = ask_loop(loop, call_tool(std::move(call), {.session = caller.id}));
  if (!reply) return std::unexpected(reply.error());
  std::string said;
  if (const auto* output = std::get_if<door::ToolOutput>(&*reply)) {
    if (auto line = door::first_line_or_reason(door::door_output_tree(*output))) said = " The loop: " + *line;
  }
  return "Kept for " + to.label +
         "'s loop: a split seat's Talk is never sent a helper's words; it hears a digest. Use report for where you "
         "stand." +
         said;
}

// The stuck check of an orchestrator's message to a helper, with the task the message carries.
std::optional<std::string> briefing_refusal(const ToolCallContext& call, const Session& to,
                                            const std::optional<MessageTask>& named) {
  // The result has two layers: an error is a refusal to hand back as it is, while a value with no
  // task inside means the message names none and still goes on to the stuck check.
  auto task = task_for_message(*call.reach<sync::Poisonable<DoingNowTable>>(), to, named);
  if (!task) return std::move(task.error());
  SessionsContext& sessions = call.sessions();
  // With no transcripts there are no rounds to judge by, so only the task rule above applies.
  if (!sessions.transcripts) return std::nullopt;
  std::optional<StuckTask> stuck;
  if (*task) stuck = StuckTask{(*task)->title, (*task)->read_only};
  return stuck_check(sessions.transcripts->rounds, sessions, *call.reach<InboxReach>(), call.state<BoardStore>().get(),
                     call.caller, to, stuck);
}

// Both endings open with punctuation because they complete a sentence the caller leaves without a
// full stop. Main and project orchestrators are pointed to persons_control; repository
// orchestrators and everyone else are sent to ask_person.
std::string way_out(const Session& caller, std::string_view act) {
  if (is_orchestrator_session(caller) && caller.level != OrchestratorLevel::repository)
    return ", or persons_control (act " + std::string(act) + ") if they ask you to in their own words.";
  return "; if it cannot wait, ask them (ask_person).";
}

std::string kept_while_held(SessionsContext& sessions, const Session& caller, const Session& to) {
  const std::string who = to.label + " (" + to.id + ")";
  // A pause is looked for before a set-aside, so a session held by both is told about the pause.
  if (const auto pause = pause_for_session(sessions, to))
    return "Kept for " + who + ": " + pause->by + " paused everyone in " + pause->project +
           ", so no new work is handed out. It gets this when they resume, in the order it was sent. The way out is "
           "theirs: Resume everyone in Talk \u203a Team" +
           way_out(caller, "resume");
  const auto record = set_aside_of_session(sessions.set_aside.get(), sessions.projects.get(), to);
  return "Kept for " + who + ": the person has set the orchestrator aside" +
         (record ? set_aside_place_text(*record) : std::string()) +
         ", so it finishes the step it is on and takes nothing new until they bring the orchestrator back. It gets "
         "this then, in the order it was sent. The way out is theirs: the \u25d0 on the icon strip brings it back" +
         way_out(caller, "bring-back");
}

// Beyond saying what happened, each text tells the sender whether to send again, as a wrong hint
// would lead to doubled or lost words.
std::string delivered_text(SessionsContext& sessions, const Session& caller, const Session& to, DeliveryOutcome outcome,
                           const std::string& signature, const std::string& words) {
  const std::string to_whom = to.label + " (" + to.id + ")";
  // The line as the addressee sees it, for example "[from Fixer (h3)] Tests pass.".
  const std::string as = "[from " + actor_label(signature) + "] " + words;
  switch (outcome) {
    case DeliveryOutcome::sent:
      return "Delivered to " + to_whom + ". It arrives in its input as: " + as;
    case DeliveryOutcome::queued_by_agent:
      return "Queued: " + to_whom +
             " was mid-turn and took it into its own queue, so it arrives at its next step. Delivered; don't send it "
             "again. It arrives as: " +
             as;
    case DeliveryOutcome::unconfirmed:
      return "Typed into " + to_whom +
             " and Enter pressed, but the IDE couldn't confirm it arrived; check its chat (read_agent) before sending "
             "it again. It went in as: " +
             as;
    case DeliveryOutcome::kept_for_next_step:
      return "Held for " + to.label + "'s next step (" + to.id +
             "): it is coordinating, so it is not interrupted mid-turn (D-024). It arrives in its input as: " + as;
    case DeliveryOutcome::waiting_behind_box:
      return "Held for " + to_whom +
             ": its box holds words that haven't been sent, which the IDE didn't type, and a message is never typed "
             "onto them. The person is asked in Needs you (Send theirs first, Clear it, Leave it); yours goes in once "
             "the box is clear, in the order it was sent. Don't send it again.";
    case DeliveryOutcome::kept_while_held:
      return kept_while_held(sessions, caller, to);
  }
  // Only a value outside the listed outcomes gets here. Having no `default` lets compiler warnings
  // point out an outcome added later.
  return {};
}

// The order matters: words, addressee, loop rules and stuck check can each refuse, and all of them
// come before deliver_to_session, so a refused message leaves nothing in an inbox.
Answer message_agent(const MessageArgs& a, const ToolCallContext& call) {
  SessionsContext& sessions = call.sessions();
  const Session& caller = call.caller;
  // `text` wins when both are given; `message` is read only in its absence.
  const auto& words = a.text ? a.text : a.message;
  if (!words) return std::unexpected(std::string("`text` is required: the message's words."));

  auto to = addressee(sessions, caller, a);
  if (!to) return std::unexpected(std::move(to.error()));

  const auto loop = process_loop_sender();
  const bool split = is_orchestrator_session(caller) && remembered_talk_seat(call.data_folder(), caller);
  // Both split-seat rules need a loop to take over the words. With none in the process, a split
  // seat and its helpers write to each other directly.
  if (loop) {
    if (split && to->role == SessionRole::agent)
      return std::unexpected(std::string(
          "Talk has no tool that reaches a helper: write what should be done with add_task, and the loop routes it "
          "(talk_status says how they stand)."));
    // Returns before delivery, so these words reach neither the seat's inbox nor the message event
    // below.
    if (caller.role == SessionRole::agent && is_orchestrator_session(*to) &&
        remembered_talk_seat(call.data_folder(), *to))
      return through_the_loop(*loop, caller, *to, *words);
  }
  // A split seat with no loop is checked here like any other orchestrator.
  if (is_orchestrator_session(caller) && to->role == SessionRole::agent && !(split && loop))
    if (auto refusal = briefing_refusal(call, *to, a.task)) return std::unexpected(std::move(*refusal));

  // The same signature goes to the delivery and to the answer, so the line quoted to the sender
  // matches what was sent.
  const std::string signature = session_signature(sessions, caller);
  const auto reach = call.reach<InboxReach>();
  auto delivered = deliver_to_session(*reach, to->id, signature, *words);
  if (!delivered) return std::unexpected(std::move(delivered.error()));
  // Logged after delivery succeeds, with its outcome, so a failed delivery leaves no message
  // event.
  log_message_event(*reach, caller.id, caller.label, *to, *words, delivered->outcome);
  return delivered_text(sessions, caller, *to, delivered->outcome, signature, *words);
}

}  // namespace

// Reads the call's arguments into MessageArgs and passes them to the two-parameter overload above.
Answer message_agent(const ToolCallContext& call) { return with_arguments(call, message_agent); }

}  // namespace morvik::ide::tool_bodies
