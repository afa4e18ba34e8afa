#pragma once
// How large the activity history is and who has read it: the log's files, their bytes per UTC day,
// the first and last event, and this month's reads of earlier history. Each file's figures are kept
// in memory under its path and size, so an earlier file is read once a run and the current one
// again only once it has grown; files are read in chunks, never whole.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/json/fwd.hpp"

namespace morvik::ide {

class EventLog;
class CommandRegistry;

// One file's figures: bytes of event lines per day (days since 1970), the earliest and latest time.
struct LogFileStats {
  std::map<std::uint64_t, std::uint64_t> days;
  std::optional<std::uint64_t> from;
  std::optional<std::uint64_t> to;
};

// Reads one file a chunk at a time. A line counts when it begins with {"at": and digits; its day
// gains its length without the line ending, plus one. A file that cannot be read or is not UTF-8
// gives nothing.
LogFileStats log_file_stats(const std::filesystem::path& file);

struct DayBytes {
  std::string day;  // YYYY-MM-DD, UTC
  std::uint64_t bytes = 0;
};
struct ReadCount {
  std::string who;
  std::string how;
  std::uint32_t times = 0;
};
struct HistoryStats {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  std::uint64_t cap = 0;
  std::vector<DayBytes> days;
  std::optional<std::uint64_t> from;
  std::optional<std::uint64_t> to;
  std::string month;  // YYYY-MM, UTC
  std::vector<ReadCount> reads;
  std::string not_counted;
};

// The statistics of `log`'s files at `now` (seconds since 1970).
HistoryStats history_stats(const EventLog& log, std::uint64_t now);

const json::Record<DayBytes>& json_codec(json::Tag<DayBytes>);
const json::Record<ReadCount>& json_codec(json::Tag<ReadCount>);
const json::Record<HistoryStats>& json_codec(json::Tag<HistoryStats>);

// Fills events_history_stats.
void register_history_stats_commands(CommandRegistry& commands);

}  // namespace morvik::ide
