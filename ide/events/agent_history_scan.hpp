#pragma once
// Finding the agents' reads of earlier history: the new part of each Claude Code and Codex
// session's conversation is scanned for tool calls whose input names an earlier event-log file, and
// each such call is recorded once as a read "seen in its conversation". How far each conversation
// was scanned is kept in `{stem}-scan.json` beside the log; the call ids already recorded keep a
// call from being recorded twice when those positions are lost.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvik::json {
struct Value;
}

namespace morvik::ide {

struct EventsContext;

// `{stem}-scan.json` in the folder of the log's current file.
std::filesystem::path history_scan_path(const std::filesystem::path& log_file);

// The text of a tool call's input that is searched for history file names: the texts under
// command, cmd, file_path, path, pattern, glob and notebook_path (arrays' texts joined by a blank),
// joined by a blank; empty for an input that is not an object.
std::string tool_input_text(const json::Value& input);

// Seconds since 1970 of a transcript time "YYYY-MM-DDTHH:MM:SS…" (UTC; what follows is ignored).
std::optional<std::uint64_t> transcript_time(std::string_view text);

struct ScannedTranscript {
  std::filesystem::path file;
  std::string who;  // the session's label
};

// Scans each transcript from its stored position up to its last complete line, a chunk at a time,
// records the reads found (`now` for calls without a time) and stores the new positions. Reports
// nothing: a failure leaves less recorded. One scan runs at a time.
void scan_history_reads(const std::filesystem::path& log_file, const std::vector<ScannedTranscript>& transcripts,
                        std::uint64_t now);

// The scan over the conversations the context's `agent_transcripts` gives.
void record_agent_history_reads(const EventsContext& events);

}  // namespace morvik::ide
