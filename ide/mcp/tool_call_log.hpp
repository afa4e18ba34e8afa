#pragma once
// The recent tool-call log: what agents sent the tool server (and the tool steps of recipe runs),
// the last 500 records in memory, oldest first, for the interface's list of recent tool calls.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fwd.hpp"
#include "common/sync/poisonable.hpp"
#include "ide/sessions/session_record.hpp"

namespace morvik::ide {

struct ToolCallRecord {
  std::string session;  // the calling session's id
  std::string label;    // and its label
  std::string method;   // the JSON-RPC method as sent
  std::optional<std::string> tool;
  bool ok = true;  // no problem
  std::optional<std::string> problem;
  std::uint64_t at = 0;  // Unix seconds
};

inline constexpr std::size_t k_tool_call_log_size = 500;

using ToolCallLog = sync::Poisonable<std::deque<ToolCallRecord>>;

// Appends one record stamped now, dropping the oldest beyond 500. Never fails: with a poisoned
// lock the record is not kept. Safe from any thread.
void record_tool_call(ToolCallLog& log, const Session& session, std::string_view method,
                      std::optional<std::string> tool, std::optional<std::string> problem);

// A copy of the log, oldest first; empty when the lock is poisoned.
std::vector<ToolCallRecord> tool_calls_copy(ToolCallLog& log);

// The outcome of every tool call that is not run: "There is no tool called {name}.".
std::string tool_not_found_error(std::string_view name);

// {"session", "label", "method", "tool", "ok", "problem", "at"}, absent values as null.
const json::Record<ToolCallRecord>& json_codec(json::Tag<ToolCallRecord>);

}  // namespace morvik::ide
