#pragma once
// The event log's files: the current `events.jsonl`, the dated files it is renamed to when full
// ({stem}-YYYY-MM-DD-HHMMSS.jsonl, then -2, -3… for further files of the same first second, times
// in UTC), and one overflow file {stem}-earlier.jsonl that start-up takes into the dated series.
// Every function works on the folder of the given current file and keeps no state.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvik::ide {

// The latest time the log keeps, 9999-12-31 23:59:59 UTC: the last second whose date has four
// digits, as the names of the rotated files and the days of the history are written. An event said
// to be later is read as damaged (only a hand-written or broken line says so).
inline constexpr std::uint64_t k_latest_event_time = 253'402'300'799;

// The file name without its last extension ("events"); "events" when the path has no file name.
std::string event_log_stem(const std::filesystem::path& file);

// "{stem}-YYYY-MM-DD-HHMMSS" for whole Unix seconds, in UTC; a time past k_latest_event_time is
// named as that second, so every name made reads back as a rotated file's.
std::string dated_log_name(std::string_view stem, std::uint64_t seconds);

// {stem}-earlier.jsonl beside the file.
std::filesystem::path earlier_log_path(const std::filesystem::path& file);

// The time key (17 characters, "YYYY-MM-DD-HHMMSS") and number of a rotated file's name: the plain
// dated name counts 1, a "-n" after the key counts n (an optional "+", an unsigned 32-bit number).
std::optional<std::pair<std::string, std::uint32_t>> parse_rotated_log_name(std::string_view stem,
                                                                            std::string_view name);

// The name a full current file is renamed to, for the time of its first event: the plain dated
// name, or the next number after the highest one already used for that second.
std::filesystem::path next_event_log_path(const std::filesystem::path& file, std::uint64_t seconds);

// The rotated files, oldest first (by time key, then number, then path); the overflow file counts
// with number 0 at the time of its first event. The current file is not among them.
std::vector<std::filesystem::path> event_log_files(const std::filesystem::path& file);

// Removes the oldest rotated files while all the log's files together exceed `limit` bytes; the
// current file is never removed. Answers the problem when a removal fails.
std::optional<std::string> trim_event_log(const std::filesystem::path& file, std::uint64_t limit);

// The `at` of a line that begins (after white space) with {"at": and digits; none past
// k_latest_event_time.
std::optional<std::uint64_t> event_line_time(std::string_view line);

// The `at` of the file's first line.
std::optional<std::uint64_t> first_event_time(const std::filesystem::path& file);

}  // namespace morvik::ide
