#pragma once
// The record of who read the earlier files of the event log: `{stem}-reads.jsonl` beside the log,
// one read per line, the newest 1000 kept. The person's history view appends its reads here; the
// statistics count this month's.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/json/fwd.hpp"

namespace morvik::ide {

struct HistoryRead {
  std::uint64_t at = 0;  // seconds since 1970
  std::string who;       // a session's label, or "the person"
  std::string how;       // "seen in its conversation" or "through the IDE"
  std::vector<std::string> files;
  std::optional<std::string> call;  // the agent's tool call that read them
  bool operator==(const HistoryRead&) const = default;
};

inline constexpr std::size_t k_history_reads_kept = 1000;

// `{stem}-reads.jsonl` in the folder of the log's current file.
std::filesystem::path history_reads_path(const std::filesystem::path& log_file);

// Appends the reads, keeping the newest 1000 lines; the file is written whole through a sibling
// and a rename, one append at a time. A file that is there but cannot be read is set aside first.
// Failures are passed by: a read not noted loses nothing else.
void append_history_reads(const std::filesystem::path& log_file, const std::vector<HistoryRead>& reads);

// Every read the file holds, in file order; lines that are not a read are passed by, and an
// absent or unreadable file gives none.
std::vector<HistoryRead> read_history_reads(const std::filesystem::path& log_file);

// at, who, how, files, then call only when there is one.
const json::Record<HistoryRead>& json_codec(json::Tag<HistoryRead>);

}  // namespace morvik::ide
