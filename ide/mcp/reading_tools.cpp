// Reading tools: an orchestrator's mailbox, another session's screen, a repository's decisions record,
// and the machine's state.
#include <algorithm>
#include <variant>

#include "common/json/read.hpp"
#include "common/json/value.hpp"
#include "ide/continuity/continuity_reach.hpp"
#include "ide/continuity/seat_mailbox.hpp"
#include "ide/focus/focus.hpp"
#include "ide/inbox/card_updates.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/machine/care_places.hpp"
#include "ide/machine/heavy_window.hpp"
#include "ide/machine/machine_snapshot.hpp"
#include "ide/mcp/tool_bodies.hpp"
#include "ide/mv_door/person_focus.hpp"
#include "ide/records/repository_record.hpp"
#include "ide/sessions/sessions_context.hpp"
#include "ide/terminal/screen_lines.hpp"
#include "ide/terminal/terminal.hpp"
#include "platform/known_folders.hpp"

namespace morvik::ide {
namespace {

// Answers tool calls that look at something: a session's screen, a decisions record, the machine,
// a mailbox or the person's place. For the three tools with arguments, with_arguments turns the
// call's JSON into a struct through the codecs here and hands it to the overload that does the
// work. A refusal travels back as the unexpected side of Answer, often passed on unchanged from
// the lookup that failed. The two remaining tools take no arguments and go straight to their
// helpers.
constexpr std::uint64_t k_default_screen_lines = 40;
constexpr std::uint64_t k_most_screen_lines = 200;

// The order of the checks decides the answer. An ended session is reported as ended whatever card
// it has, and a missing inbox counts as no open card, so a live session then reads as running.
std::string session_state(InboxStore* inbox, const Session& session) {
  if (!session.live) return "ended";
  const auto card = inbox ? open_card_of_session(*inbox, session.id) : std::nullopt;
  if (!card) return "running";
  // Comes before the replay check because a trust question holds the session up even on a card
  // marked as replayed.
  if (is_trust_prompt(card->question))
    return "waiting for trust: it is asking whether to trust its folder and takes no task until the person answers " +
           card->id + " in Needs you; do not message it until then";
  if (card->from_replay)
    return "running: \"" + card->question + "\" (" + card->id +
           ") on its screen is from the earlier conversation it continues, not asked now, and holds nothing; message "
           "it as usual";
  return "waiting for the person: its own menu asks \"" + card->question + "\" (" + card->id +
         " in Needs you); do not message it until then";
}

// The folder a record tool reads: the named repository, or the session's own when its role may
// leave the name out.
std::expected<std::string, std::string> record_folder(const ToolCallContext& call,
                                                      const std::optional<std::string>& named, bool terminal_may_omit) {
  // A given name wins for every role, and a failed lookup is returned as the error rather than
  // falling back to the caller's folder.
  if (named) return repository_by_name(call.scope(), call.caller, *named);
  const SessionRole role = call.caller.role;
  // Orchestrators and services must name a repository in any case; a terminal may leave it out
  // only if the tool allows it. Other roles fall back to their own folder.
  const bool must_name = role == SessionRole::orchestrator || role == SessionRole::service ||
                         (role == SessionRole::terminal && !terminal_may_omit);
  if (must_name) return std::unexpected(std::string("`repository` is required."));
  return call.caller.repo_path;
}

}  // namespace

namespace tool_bodies {
namespace {

struct ReadAgentArgs {
  std::string session;
  // Stays at the default when the argument is missing or, being lenient, does not fit: "12" as
  // text or -3 reads as 40, not as an error.
  std::uint64_t lines = k_default_screen_lines;
};
const json::Record<ReadAgentArgs>& json_codec(json::Tag<ReadAgentArgs>) {
  // Built on the first call and reused by reference afterwards.
  static const auto codec = tool_arguments<ReadAgentArgs>("ReadAgentArgs")
                                .field("session", &ReadAgentArgs::session, k_text)
                                .field("lines", &ReadAgentArgs::lines, json::lenient | json::defaulted);
  return codec;
}

struct MachineStatusArgs {
  bool heavy = false;
};
const json::Record<MachineStatusArgs>& json_codec(json::Tag<MachineStatusArgs>) {
  static const auto codec = tool_arguments<MachineStatusArgs>("MachineStatusArgs")
                                .field("heavy", &MachineStatusArgs::heavy, json::lenient | json::defaulted);
  return codec;
}

Answer read_agent(const ReadAgentArgs& a, const ToolCallContext& call) {
  const std::string& id = a.session;
  SessionsContext& sessions = call.sessions();
  // Reach is settled before any screen is looked up, so a session of another project is refused
  // without touching its terminal.
  auto session = session_in_reach(sessions, call.caller, id);
  if (!session) return std::unexpected(std::move(session.error()));
  // Keeps the count between 1 and 200: 0 becomes 1 and 5000 becomes 200.
  const std::uint64_t lines = std::clamp<std::uint64_t>(a.lines, 1, k_most_screen_lines);
  // No terminal registry and no terminal under this id both end in the same refusal below.
  const auto screen = sessions.terminals ? find_terminal(*sessions.terminals, session->id) : std::nullopt;
  if (!screen) return std::unexpected("there is no session " + session->id);
  const std::string shown = terminal_screen_text(**screen, lines);
  return session->label + " (" + id + ", " + session_state(call.state<InboxStore>().get(), *session) + ") shows:\n" +
         shown;
}

Answer read_record(const RepositoryArgs& a, const ToolCallContext& call) {
  // The false means a terminal has to name the repository too.
  auto folder = record_folder(call, a.repository, false);
  if (!folder) return std::unexpected(std::move(folder.error()));
  const RepositoryRecord record = read_decisions_record(*folder);
  // Every other ledger state, including a repository without a brain, is written whole by the
  // record's own codec.
  if (record.ledger != LedgerState::CouldNotBeRead) return json::write_text(record, json::Layout::pretty);
  // A ledger that could not be read has no commitments to show, not an empty list of them: null
  // stands in their place.
  static const auto before = json_codec(json::Tag<RepositoryRecord>{}).without({"commitments", "problems"});
  json::Writer w(json::Layout::pretty);
  w.begin_object();
  // The codec used here leaves out commitments and problems, so writing them by hand below does
  // not put either key in twice.
  before.write_fields(w, record);
  w.key("commitments");
  w.null();
  w.key("problems");
  json::write(w, record.problems);
  w.end_object();
  return w.take();
}

Answer machine_status(const MachineStatusArgs& a, const ToolCallContext& call) {
  const auto env = platform::process_environment();
  const MachineSnapshot snapshot = machine_snapshot(call.data_folder(), env, care_free_disk_mb(env));
  const std::string report = heavy_window_report(snapshot);
  // Without heavy, the report is returned whatever the verdict; only a request for a heavy window
  // can be refused.
  if (!a.heavy) return report;
  const HeavyWindowFit fit = heavy_window_fit_note(snapshot);
  // The pointer leads into fit, so fit has to outlive it. The visitor takes each alternative by
  // reference for the same reason.
  const std::string* reason = std::visit(
      [](const auto& note) -> const std::string* {
        // Decided at compile time for each alternative; one without a reason member yields null,
        // which below means nothing stands in the way.
        if constexpr (requires { note.reason; }) return &note.reason;
        return nullptr;
      },
      fit);
  // Slower is let through even with a reason, since the window still fits. A refusal carries the
  // full report after its first line.
  if (reason && !std::holds_alternative<Slower>(fit))
    return std::unexpected("Do not start a heavy window now: " + *reason + ".\n" + report);
  return report;
}

}  // namespace

Answer read_agent(const ToolCallContext& call) { return with_arguments(call, read_agent); }
Answer read_record(const ToolCallContext& call) { return with_arguments(call, read_record); }
Answer machine_status(const ToolCallContext& call) { return with_arguments(call, machine_status); }

Answer whats_new(const ToolCallContext& call) {
  return whats_new_for_seat(*call.reach<ContinuityReach>(), call.caller);
}

// Copies the focus out and lets go of the lock before describing it. If there is no such state, or
// the lock yields nothing, a blank Focus is described instead.
Answer person_focus(const ToolCallContext& call) {
  Focus focus;
  if (const auto kept = call.state<sync::Poisonable<Focus>>())
    if (auto held = kept->lock()) focus = **held;
  return describe_person_focus(focus, call.scope());
}

}  // namespace tool_bodies
}  // namespace morvik::ide
