/*
 * Answers which task each session was last given, by reading the shared doing-now table. The
 * registered command finds that table in the command context and locks it, then session_tasks
 * copies out the rows that have a line.
 */
#include "ide/mcp/doing_now_commands.hpp"

#include "common/json/read.hpp"
#include "common/sync/poisonable.hpp"
#include "ide/command/registry.hpp"

namespace morvik::ide {

const json::Record<SessionTask>& json_codec(json::Tag<SessionTask>) {
  static const auto codec = json::record<SessionTask>("SessionTask")
                                .field("session", &SessionTask::session)
                                .field("task", &SessionTask::task);
  return codec;
}

std::vector<SessionTask> session_tasks(const DoingNowTable& table) {
  std::vector<SessionTask> tasks;
  for (const auto& [session, doing] : table)
    if (!doing.line.empty()) tasks.push_back({session, doing.line});
  return tasks;
}

namespace {

std::expected<std::vector<SessionTask>, std::string> sessions_tasks(CommandContext& ctx) {
  auto doing_now = ctx.state<sync::Poisonable<DoingNowTable>>();
  // A table that was never set up and one whose lock yields nothing both give an empty list, so
  // the interface sees no error.
  if (!doing_now) return std::vector<SessionTask>{};
  auto table = doing_now->lock();
  if (!table) return std::vector<SessionTask>{};
  return session_tasks(**table);
}

}  // namespace

void register_doing_now_commands(CommandRegistry& commands) { commands.add("sessions_tasks", sessions_tasks); }

}  // namespace morvik::ide
