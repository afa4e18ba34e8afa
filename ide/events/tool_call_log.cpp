/*
 * Keeps a bounded queue in memory behind one lock: the writer appends at the back and trims the
 * front, the reader takes a copy, and the codec gives a record its JSON shape. When the lock
 * cannot be had, the writer drops its record and the reader answers an empty list.
 */
#include "ide/events/tool_call_log.hpp"

#include "common/clock.hpp"
#include "common/json/read.hpp"
#include "common/text/utf8.hpp"

namespace morvik::ide {

void record_tool_call(ToolCallLog& log, std::string_view session, std::string_view label, std::string_view method,
                      std::optional<std::string> tool, std::optional<std::string> problem) {
  auto held = log.lock();
  if (!held) return;
  ToolCallRecord record;
  record.session = std::string(session);
  record.label = std::string(label);
  // What the agent sent is kept only up to the outside texts' limit: 500 records of it stay.
  const auto kept = [](std::optional<std::string> text) -> std::optional<std::string> {
    // An absent text stays absent, and one of exactly the limit is kept unchanged.
    if (text && text->size() > text::k_outside_text_bytes) return text::cut_with_note(*text);
    return text;
  };
  record.method = text::cut_with_note(method);
  record.tool = kept(std::move(tool));
  // Presence decides, not content: a problem with an empty text still makes the call not ok.
  record.ok = !problem.has_value();
  record.problem = kept(std::move(problem));
  record.at = now_secs();
  auto& records = **held;
  // The queue can hold 501 records for a moment. The lock is held until return, so a reader that
  // takes it never sees that.
  records.push_back(std::move(record));
  while (records.size() > k_tool_call_log_size) records.pop_front();
}

std::vector<ToolCallRecord> tool_calls_copy(ToolCallLog& log) {
  auto held = log.lock();
  if (!held) return {};
  // Copied while the lock is held, so the caller can walk the result while new calls are being
  // added.
  return {(*held)->begin(), (*held)->end()};
}

const json::Record<ToolCallRecord>& json_codec(json::Tag<ToolCallRecord>) {
  static const auto codec = json::record<ToolCallRecord>("ToolCallRecord")
                                .field("session", &ToolCallRecord::session)
                                .field("label", &ToolCallRecord::label)
                                .field("method", &ToolCallRecord::method)
                                .field("tool", &ToolCallRecord::tool, json::optional)
                                .field("ok", &ToolCallRecord::ok)
                                .field("problem", &ToolCallRecord::problem, json::optional)
                                .field("at", &ToolCallRecord::at);
  return codec;
}

}  // namespace morvik::ide
