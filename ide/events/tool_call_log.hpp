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

// What agents sent the tool server, oldest first, the last 500. A class of its own so that holders
// can name it before they know its records.
class ToolCallLog : public sync::Poisonable<std::deque<ToolCallRecord>> {};

// Appends one record of the session with that id and label, stamped now, dropping the oldest beyond 500. Never fails:
// with a poisoned lock the record is not kept. Safe from any thread.
void record_tool_call(ToolCallLog& log, std::string_view session, std::string_view label, std::string_view method,
                      std::optional<std::string> tool, std::optional<std::string> problem);

// A copy of the log, oldest first; empty when the lock is poisoned.
std::vector<ToolCallRecord> tool_calls_copy(ToolCallLog& log);

// {"session", "label", "method", "tool", "ok", "problem", "at"}, absent values as null.
const json::Record<ToolCallRecord>& json_codec(json::Tag<ToolCallRecord>);

}  // namespace morvik::ide
