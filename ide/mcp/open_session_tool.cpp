// open_session: an orchestrator starts a helper in a repository, within the route rule of who
// starts helpers where; the main orchestrator's operations helper in a project is told to that
// project's orchestrator and kept in the audit log.
#include "common/json/value.hpp"
#include "ide/events/audit_log.hpp"
#include "ide/inbox/delivery.hpp"
#include "ide/inbox/inbox_reach.hpp"
#include "ide/inbox/tool_shared.hpp"
#include "ide/loop/loop_slot.hpp"
#include "ide/mcp/builtin_tools.hpp"
#include "ide/mcp/helper_start.hpp"
#include "ide/mcp/tool_bodies.hpp"
#include "ide/sessions/sessions_context.hpp"

namespace morvik::ide {
namespace {

struct OpenSessionArgs : HelperAsk {
  std::optional<std::string> persons_words;  // as given
};
const json::Record<OpenSessionArgs>& json_codec(json::Tag<OpenSessionArgs>) {
  static const auto codec =
      add_helper_fields(tool_bodies::tool_arguments<OpenSessionArgs>("OpenSessionArgs"))
          .field("persons_words", &OpenSessionArgs::persons_words, json::lenient | json::optional);
  return codec;
}

std::expected<std::string, std::string> open_session_checks(SessionsContext& sessions, const Session& caller,
                                                            const HelperAsk& ask) {
  auto named = helper_folder(sessions, caller, ask);
  if (!named) return std::unexpected(std::move(named.error()));
  if (!*named) return std::unexpected(tool_bodies::required_refusal("repository"));
  const std::string folder = std::move(**named);
  if (auto refusal = helper_place_refusal(sessions, caller, folder, ask)) return std::unexpected(std::move(*refusal));
  return folder;
}

// Tells the project's orchestrator and keeps the act in the audit log; the answer's last line.
std::string hand_over(const ToolCallContext& call, const Handover& where, const Session& helper,
                      const OpenSessionArgs& a) {
  const Session& caller = call.caller;
  SessionsContext& sessions = call.sessions();
  const std::string caller_name = actor_label(caller_display_name(sessions, caller));
  const auto& task = a.task;
  const auto& words = a.persons_words;
  const std::string note = handover_note(caller_name, where.repository, helper.label, helper.id,
                                         task ? std::optional<std::string_view>(*task) : std::nullopt,
                                         words ? std::optional<std::string_view>(*words) : std::nullopt);
  const std::string project = where.project.value_or("The project");
  std::string line;
  const auto told = where.project_orchestrator ? find_session(*sessions.sessions, *where.project_orchestrator)
                                               : std::optional<Session>{};
  if (!told) {
    line = project + "'s orchestrator is not running; this is in the audit log for it.";
  } else if (auto delivered = deliver_to_session(*call.reach<InboxReach>(), told->id, caller_name, note)) {
    log_message_event(*call.reach<InboxReach>(), caller.id, caller.label, *told, note, delivered->outcome);
    line = project + "'s orchestrator (" + told->id + ") is told.";
  } else {
    line = project + "'s orchestrator could not be told (" + delivered.error() + "); it is in the audit log.";
  }
  AuditEntry entry =
      new_audit_entry(caller.id, caller.label, "open_session", where.folder, "main's operations helper started");
  entry.words = note;
  append_audit_entry(call.data_folder(), std::move(entry));
  return line;
}

}  // namespace

namespace tool_bodies {
namespace {

Answer open_session(const OpenSessionArgs& a, const ToolCallContext& call) {
  // A split seat's Talk hands work to the loop, which starts the helper once it is authorised; with
  // no loop attached the seat starts helpers itself.
  if (process_loop_sender() && remembered_talk_seat(call.data_folder(), call.caller))
    return std::unexpected(std::string(
        "Talk starts no helper: write what should be done with add_task (for: a new helper of the role), and the "
        "loop starts it once it is authorised."));
  SessionsContext& sessions = call.sessions();
  auto folder = open_session_checks(sessions, call.caller, a);
  if (!folder) return std::unexpected(std::move(folder.error()));
  const RouteCheck route = start_route_check(sessions, call.caller, a);
  if (route.kind == RouteCheck::Kind::refused) return std::unexpected(route.refusal);
  auto started = start_helper(sessions, call.caller, *folder, a);
  if (!started) return std::unexpected(std::move(started.error()));
  if (started->session.agent == AgentKind::claude)
    note_doing_now(*call.reach<sync::Poisonable<DoingNowTable>>(), started->session.id, a.task.value_or(""));
  if (route.kind != RouteCheck::Kind::handover) return std::move(started->answer);
  return started->answer + "\n" + hand_over(call, route.handover, started->session, a);
}

}  // namespace

Answer open_session(const ToolCallContext& call) { return with_arguments(call, open_session); }

}  // namespace tool_bodies
}  // namespace morvik::ide
