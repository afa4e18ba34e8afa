#pragma once
// What the event commands reach: the event log, the recent tool calls, and the two things they ask
// of features above this folder, as callbacks the composition root fills. Tests fill their own.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ide/events/agent_history_scan.hpp"
#include "ide/events/event_log.hpp"
#include "ide/events/tool_call_log.hpp"

namespace morvik::ide {

struct EventsContext {
  std::shared_ptr<EventLog> log;
  std::shared_ptr<ToolCallLog> tool_calls;

  // The repository folders of the project named exactly `name`, or the sentence why there are none
  // ("There is no project called …", or the project list's own).
  std::function<std::expected<std::vector<std::string>, std::string>(std::string_view name)> project_repositories;
  // The conversation files of the running Claude Code and Codex sessions, scanned for the agents'
  // reads of earlier history. Unset: none.
  std::function<std::vector<ScannedTranscript>()> agent_transcripts;
};

}  // namespace morvik::ide
