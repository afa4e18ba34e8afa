/*
 * Adds up the size, time span and bytes per day of all the log's files, and joins to that this
 * month's reads grouped by reader and manner. Each file is scanned line by line, taking only the
 * leading time of a line instead of decoding the whole event. The results are kept in a cache
 * shared by all calls in the process, so a later call rescans just the files whose path or size is
 * new. The command first records the agents' reads, then counts, so that reads found by that very
 * call are in its answer.
 */
#include "ide/events/history_stats.hpp"

#include <charconv>

#include "common/clock.hpp"
#include "common/fs/read_file.hpp"
#include "common/json/read.hpp"
#include "common/sync/poisonable.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/command/registry.hpp"
#include "ide/events/agent_history_scan.hpp"
#include "ide/events/event_log.hpp"
#include "ide/events/event_log_files.hpp"
#include "ide/events/events_context.hpp"
#include "ide/events/history_reads.hpp"

namespace morvik::ide {
namespace {

constexpr std::string_view k_not_counted =
    "Not counted: a person opening the files in an editor or a folder, a shell session, and any app other than "
    "Claude Code and Codex.";

// The figures of every file seen this run, by path and size.
sync::Poisonable<std::map<std::pair<std::string, std::uint64_t>, LogFileStats>> g_cache;

// "YYYY-MM-DD-HHMMSS" of a time.
std::string stamp(std::uint64_t seconds) { return dated_log_name("", seconds).substr(1); }

// Reads the number straight from the front of the line, so a line counts only if "at" is its first
// key, written with no spaces. The parse stops at the first non-digit: `{"at":90000,"x":1}` gives
// 90000. A sign, a number too large for 64 bits or a time past the latest allowed gives nothing.
std::optional<std::uint64_t> line_time(std::string_view line) {
  constexpr std::string_view head = "{\"at\":";
  if (!line.starts_with(head)) return std::nullopt;
  const char* begin = line.data() + head.size();
  const char* end = line.data() + line.size();
  std::uint64_t at = 0;
  const auto [stop, error] = std::from_chars(begin, end, at);
  if (error != std::errc() || stop == begin || at > k_latest_event_time) return std::nullopt;
  return at;
}

// Files the line's bytes under its whole days since 1970: a time of 90000 falls on day 1. The
// added 1 stands for the newline, which the view doesn't hold. Lines without a usable time are
// left out, so the days may sum to less than the file's size.
void count_line(std::string_view line, LogFileStats& stats) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (text::trim_white_space(line).empty()) return;
  const auto at = line_time(line);
  if (!at) return;
  stats.days[*at / 86'400] += line.size() + 1;
  if (!stats.from || *at < *stats.from) stats.from = at;
  if (!stats.to || *at > *stats.to) stats.to = at;
}

}  // namespace

// One line that isn't valid UTF-8 ends the walk and empties the whole result, as a failed read
// does, so partial figures are never returned.
LogFileStats log_file_stats(const std::filesystem::path& file) {
  LogFileStats stats;
  bool utf8 = true;
  // Never through a link, nor from anything but a regular file.
  const auto read = morvik::fs::for_each_state_line(file, [&](std::string_view line) {
    utf8 = text::valid_utf8_prefix(line) == line.size();
    if (utf8) count_line(line, stats);
    return utf8;
  });
  if (!read || !utf8) return {};
  return stats;
}

HistoryStats history_stats(const EventLog& log, std::uint64_t now) {
  HistoryStats answer;
  answer.cap = log.limits().total_bytes;
  answer.not_counted = std::string(k_not_counted);
  std::vector<std::filesystem::path> files = event_log_files(log.path());
  files.push_back(log.path());
  std::map<std::uint64_t, std::uint64_t> days;
  for (const std::filesystem::path& file : files) {
    std::error_code error;
    const auto status = std::filesystem::status(file, error);
    if (!error && std::filesystem::is_regular_file(status)) ++answer.files;
    std::uint64_t size = std::filesystem::file_size(file, error);
    if (error) size = 0;
    answer.bytes += size;
    // The size is part of the key because the current file grows: each new size misses the cache
    // and brings a fresh scan.
    const auto key = std::make_pair(text::lossy_utf8(file.native()), size);
    std::optional<LogFileStats> stats;
    // The lock lasts only for the lookup and again for the store, so a long scan holds up no other
    // caller. Two callers may scan the same file at once, and the second just stores over the
    // first.
    if (auto cache = g_cache.lock()) {
      if (auto hit = (*cache)->find(key); hit != (*cache)->end()) stats = hit->second;
    }
    if (!stats) {
      stats = log_file_stats(file);
      if (auto cache = g_cache.lock()) (**cache)[key] = *stats;
    }
    // A day can be spread over two files when the log moves on to a new one, so its bytes are
    // summed here.
    for (const auto& [day, bytes] : stats->days) days[day] += bytes;
    if (stats->from && (!answer.from || *stats->from < *answer.from)) answer.from = stats->from;
    if (stats->to && (!answer.to || *stats->to > *answer.to)) answer.to = stats->to;
  }
  // The map is ordered, so days come out oldest first. Day 1 becomes second 86400, whose stamp is
  // cut to "1970-01-02".
  for (const auto& [day, bytes] : days) answer.days.push_back({stamp(day * 86'400).substr(0, 10), bytes});

  const std::string month = stamp(now).substr(0, 7);
  answer.month = month;
  // Keyed by manner and then reader, which sets the order of the answer; the pair is swapped back
  // when the rows are built.
  std::map<std::pair<std::string, std::string>, std::uint32_t> reads;
  for (const HistoryRead& read : read_history_reads(log.path())) {
    if (stamp(read.at).substr(0, 7) == month) ++reads[{read.how, read.who}];
  }
  for (const auto& [key, times] : reads) answer.reads.push_back({key.second, key.first, times});
  return answer;
}

namespace {

std::expected<HistoryStats, std::string> stats(CommandContext& ctx) {
  auto events = ctx.state<EventsContext>();
  if (!events || !events->log) return std::unexpected(std::string(k_not_built_yet));
  record_agent_history_reads(*events);
  return history_stats(*events->log, now_secs());
}

}  // namespace

const json::Record<DayBytes>& json_codec(json::Tag<DayBytes>) {
  static const auto codec =
      json::Record<DayBytes>("DayBytes").field("day", &DayBytes::day).field("bytes", &DayBytes::bytes);
  return codec;
}
const json::Record<ReadCount>& json_codec(json::Tag<ReadCount>) {
  static const auto codec = json::Record<ReadCount>("ReadCount")
                                .field("who", &ReadCount::who)
                                .field("how", &ReadCount::how)
                                .field("times", &ReadCount::times);
  return codec;
}

const json::Record<HistoryStats>& json_codec(json::Tag<HistoryStats>) {
  static const auto codec = json::Record<HistoryStats>("HistoryStats")
                                .field("files", &HistoryStats::files)
                                .field("bytes", &HistoryStats::bytes)
                                .field("cap", &HistoryStats::cap)
                                .field("days", &HistoryStats::days)
                                .field("from", &HistoryStats::from)
                                .field("to", &HistoryStats::to)
                                .field("month", &HistoryStats::month)
                                .field("reads", &HistoryStats::reads)
                                .field("notCounted", &HistoryStats::not_counted);
  return codec;
}

void register_history_stats_commands(CommandRegistry& commands) {
  commands.add("events_history_stats", stats, {.work = Work::blocking, .stopped = "counting the history"});
}

}  // namespace morvik::ide
