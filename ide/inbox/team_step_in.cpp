/*
 * Carries the person's words to a project's running orchestrator. The registered command checks
 * that the inbox state exists, then hands its arguments to team_step_in, which trims the text,
 * picks a session, delivers, and after that remembers and logs. Refusals and delivery errors come
 * back as sentences, and nothing is remembered or logged unless the delivery succeeded.
 */
#include "ide/inbox/team_step_in.hpp"

#include "common/clock.hpp"
#include "common/json/read.hpp"
#include "common/text/unicode.hpp"
#include "ide/command/registry.hpp"
#include "ide/inbox/delivery.hpp"
#include "ide/inbox/inbox_reach.hpp"
#include "ide/sessions/session_tables.hpp"

namespace morvik::ide {
namespace {

struct StepInArgs {
  std::string project;
  std::string text;
  bool typed = false;
};
const json::Record<StepInArgs>& json_codec(json::Tag<StepInArgs>) {
  static const auto codec = json::record<StepInArgs>("StepInArgs")
                                .field("project", &StepInArgs::project)
                                .field("text", &StepInArgs::text)
                                .field("typed", &StepInArgs::typed);
  return codec;
}

std::expected<void, std::string> step_in_command(const StepInArgs& args, CommandContext& ctx) {
  auto reach = ctx.state<InboxReach>();
  if (!reach) return std::unexpected(std::string("This part of Morvik is not built yet."));
  return team_step_in(*reach, args.project, args.text, args.typed);
}

}  // namespace

std::expected<void, std::string> team_step_in(const InboxReach& reach, std::string_view project, std::string_view text,
                                              bool typed) {
  const std::string said(text::trim_white_space(text));
  if (said.empty()) return std::unexpected(std::string("Say something first."));
  std::optional<Session> orchestrator;
  for (const Session& s : sessions_snapshot(*reach.sessions)) {
    // An orchestrator with no level passes too, since an empty optional never equals repository.
    // The project name is compared exactly, so "shop" does not find "Shop".
    if (s.live && s.role == SessionRole::orchestrator && s.level != OrchestratorLevel::repository &&
        s.project == project) {
      orchestrator = s;
      break;
    }
  }
  if (!orchestrator) {
    return std::unexpected(std::string(project) + "'s orchestrator is not running: start it in Talk.");
  }
  auto delivered = deliver_to_session(reach, orchestrator->id, k_from_person, "[stepping into the team room] " + said);
  // Must stay ahead of the two steps below: words that never arrived leave no trace in the memory
  // or the event log.
  if (!delivered) return std::unexpected(std::move(delivered.error()));
  if (typed && reach.session_tables)
    remember_person_said(reach.session_tables->person_said, orchestrator->id, said, now_secs());
  // Logs the trimmed words without the bracketed mark, which goes into the delivered text alone.
  log_message_event(reach, "", k_from_person, *orchestrator, said, delivered->outcome);
  return {};
}

void register_team_step_in_commands(CommandRegistry& commands) {
  commands.add("team_step_in", step_in_command, {.work = Work::blocking});
}

}  // namespace morvik::ide
