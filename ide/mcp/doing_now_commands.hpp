#pragma once
// What the interface reads of what each session was last asked to do: the first line of each
// session's task, by which helpers that carry the same label are told apart.

#include <string>
#include <vector>

#include "common/json/fwd.hpp"
#include "ide/mcp/doing_now.hpp"

namespace morvik::ide {

class CommandRegistry;

struct SessionTask {
  std::string session;
  std::string task;  // the task's first line, never empty
  bool operator==(const SessionTask&) const = default;
};
const json::Record<SessionTask>& json_codec(json::Tag<SessionTask>);

// The sessions whose task has a first line, in id order.
std::vector<SessionTask> session_tasks(const DoingNowTable& table);

// Fills sessions_tasks: the sessions' tasks, or none when the table is unavailable.
void register_doing_now_commands(CommandRegistry& commands);

}  // namespace morvik::ide
