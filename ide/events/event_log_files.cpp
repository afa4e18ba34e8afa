/*
 * Names, finds, orders and removes the files of an event log. The folder is searched by
 * `rotated_files`, which keeps the names `parse_rotated_log_name` accepts; `event_log_files` adds
 * the overflow file and sorts, and `trim_event_log` deletes from the front of that order. New
 * names come from `dated_log_name`, and the parser has to read them back, so the two must change
 * together. File contents matter in one place alone: the first line of the overflow file, which
 * gives that file its place in the order.
 */
#include "ide/events/event_log_files.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <limits>
#include <tuple>

#include "common/fs/own_folder.hpp"
#include "common/fs/read_file.hpp"
#include "common/text/os_error.hpp"
#include "common/text/utf8.hpp"

namespace morvik::ide {
namespace stdfs = std::filesystem;

namespace {

constexpr std::size_t k_key_length = 17;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Checks the shape and not the calendar: dashes at 4, 7 and 10, digits elsewhere, so a month 99
// passes too.
bool is_time_key(std::string_view text) {
  if (text.size() != k_key_length) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash_place = i == 4 || i == 7 || i == 10;
    if (dash_place ? text[i] != '-' : !is_digit(text[i])) return false;
  }
  return true;
}

std::string file_name_text(const stdfs::path& path) { return text::lossy_utf8(path.filename().string()); }

struct Rotated {
  std::string key;
  std::uint32_t number;
  stdfs::path path;
};

// In no particular order, as the folder lists them; callers sort or take a maximum. A folder that
// cannot be opened gives an empty list.
std::vector<Rotated> rotated_files(const stdfs::path& file) {
  std::vector<Rotated> found;
  const std::string stem = event_log_stem(file);
  const stdfs::path folder = file.parent_path().empty() ? stdfs::path(".") : file.parent_path();
  std::error_code error;
  stdfs::directory_iterator it(folder, error);
  if (error) return found;
  for (const stdfs::directory_entry& entry : it) {
    const std::string name = entry.path().filename().string();
    if (auto parsed = parse_rotated_log_name(stem, name)) {
      // Joined to the caller's own parent path, so that a bare `events.jsonl`, searched for in
      // ".", gives names without a leading "./".
      found.push_back({std::move(parsed->first), parsed->second, file.parent_path() / name});
    }
  }
  return found;
}

// A file that is missing or cannot be measured counts as nothing, so trimming also works before a
// current file exists.
std::uint64_t size_or_zero(const stdfs::path& path) {
  std::error_code error;
  const auto size = stdfs::file_size(path, error);
  return error ? 0 : size;
}

}  // namespace

std::string event_log_stem(const stdfs::path& file) {
  if (!file.has_filename()) return "events";
  return text::lossy_utf8(file.stem().string());
}

std::string dated_log_name(std::string_view stem, std::uint64_t seconds) {
  using namespace std::chrono;
  seconds = std::min(seconds, k_latest_event_time);
  const auto days_since = seconds / 86'400;
  // For 1765839737 the day is 20437 and 82937 seconds remain: 23 hours, 2 minutes and 17 seconds,
  // written 230217.
  const auto of_day = seconds % 86'400;
  const year_month_day date{sys_days{days{static_cast<days::rep>(days_since)}}};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u-%02u%02u%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<unsigned>(of_day / 3600), static_cast<unsigned>(of_day / 60 % 60),
                static_cast<unsigned>(of_day % 60));
  return std::string(stem) + "-" + text;
}

stdfs::path earlier_log_path(const stdfs::path& file) {
  return file.parent_path() / (event_log_stem(file) + "-earlier.jsonl");
}

std::optional<std::pair<std::string, std::uint32_t>> parse_rotated_log_name(std::string_view stem,
                                                                            std::string_view name) {
  constexpr std::string_view suffix = ".jsonl";
  // Must come first: it keeps `name[stem.size()]` within the name and the length of `middle` from
  // wrapping below zero.
  if (name.size() < stem.size() + 1 + suffix.size()) return std::nullopt;
  if (!name.starts_with(stem) || name[stem.size()] != '-' || !name.ends_with(suffix)) return std::nullopt;
  // From "events-2025-12-15-230217-2.jsonl" this leaves "2025-12-15-230217-2": the key is the
  // first 17 characters and "-2" the rest.
  std::string_view middle = name.substr(stem.size() + 1, name.size() - stem.size() - 1 - suffix.size());
  if (middle.size() < k_key_length || !is_time_key(middle.substr(0, k_key_length))) return std::nullopt;
  std::string key(middle.substr(0, k_key_length));
  if (middle.size() == k_key_length) return std::pair{std::move(key), std::uint32_t{1}};
  std::string_view rest = middle.substr(k_key_length);
  if (rest[0] != '-') return std::nullopt;
  rest.remove_prefix(1);
  // `from_chars` takes no plus sign, so one is stripped here; the digit check below then refuses a
  // second sign or nothing at all.
  if (!rest.empty() && rest[0] == '+') rest.remove_prefix(1);
  if (rest.empty() || !std::all_of(rest.begin(), rest.end(), is_digit)) return std::nullopt;
  std::uint32_t number = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
  if (ec != std::errc{} || end != rest.data() + rest.size()) return std::nullopt;
  return std::pair{std::move(key), number};
}

stdfs::path next_event_log_path(const stdfs::path& file, std::uint64_t seconds) {
  const std::string stem = event_log_stem(file);
  const std::string base = dated_log_name(stem, seconds);
  const std::string key = base.substr(stem.size() + 1);
  // Empty means that no file has this second, which differs from a highest number of 0. Gaps are
  // not filled: after 1 and 5 comes 6, so that a higher number still means a later file.
  std::optional<std::uint32_t> highest;
  for (const Rotated& r : rotated_files(file)) {
    if (r.key == key) highest = std::max(highest.value_or(0), r.number);
  }
  if (!highest) return file.parent_path() / (base + ".jsonl");
  return file.parent_path() / (base + "-" + std::to_string(std::uint64_t{*highest} + 1) + ".jsonl");
}

std::vector<stdfs::path> event_log_files(const stdfs::path& file) {
  std::vector<Rotated> found = rotated_files(file);
  const stdfs::path earlier = earlier_log_path(file);
  std::error_code error;
  // Asks about the entry itself, so a link of that name is left out of the series.
  if (stdfs::is_regular_file(stdfs::symlink_status(earlier, error))) {
    // Without a readable first time the file is placed at 1970, which makes it the oldest and the
    // first to be trimmed.
    const std::string dated = dated_log_name(event_log_stem(file), first_event_time(earlier).value_or(0));
    found.push_back({dated.substr(dated.size() - k_key_length), 0, earlier});
  }
  // Keys have a fixed width and leading zeros, so comparing them as text orders them by time.
  std::sort(found.begin(), found.end(), [](const Rotated& a, const Rotated& b) {
    return std::tie(a.key, a.number, a.path) < std::tie(b.key, b.number, b.path);
  });
  std::vector<stdfs::path> paths;
  paths.reserve(found.size());
  for (Rotated& r : found) paths.push_back(std::move(r.path));
  return paths;
}

std::optional<std::string> trim_event_log(const stdfs::path& file, std::uint64_t limit) {
  const std::vector<stdfs::path> rotated = event_log_files(file);
  std::vector<std::uint64_t> sizes;
  // The current file counts towards the total though it is not in the list to remove, so the total
  // may stay above a small limit.
  std::uint64_t total = size_or_zero(file);
  for (const stdfs::path& p : rotated) {
    sizes.push_back(size_or_zero(p));
    total += sizes.back();
  }
  for (std::size_t i = 0; i < rotated.size() && total > limit; ++i) {
    total -= std::min(total, sizes[i]);
    // The first failed removal ends the trimming, so no newer file is deleted in place of an older
    // one that stays.
    if (std::error_code error = morvik::fs::remove_entry(rotated[i])) {
      return file_name_text(rotated[i]) + " could not be removed to keep the activity history within " +
             std::to_string(limit / (1024 * 1024)) + " MB (" + text::os_error_text(error) + ").";
    }
  }
  return std::nullopt;
}

// Compares text and does not parse JSON: a space after the colon gives none, and what follows the
// digits is not looked at.
std::optional<std::uint64_t> event_line_time(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r' || line[i] == '\n')) ++i;
  line.remove_prefix(i);
  constexpr std::string_view prefix = R"({"at":)";
  if (!line.starts_with(prefix)) return std::nullopt;
  line.remove_prefix(prefix.size());
  std::size_t digits = 0;
  while (digits < line.size() && is_digit(line[digits])) ++digits;
  if (digits == 0) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(line.data(), line.data() + digits, value);
  if (ec != std::errc{} || value > k_latest_event_time) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> first_event_time(const stdfs::path& file) {
  std::optional<std::uint64_t> at;
  // Never through a link, nor from anything but a regular file.
  (void)morvik::fs::for_each_state_line(file, [&](std::string_view line) {
    at = event_line_time(line);
    // One line is enough; a file that gives no line leaves `at` empty.
    return false;
  });
  return at;
}

}  // namespace morvik::ide
