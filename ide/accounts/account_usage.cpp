/*
 * Collects, for each account that is not a GitHub one, the latest thing its app said about its
 * limits, and puts the readings into text or JSON. For Codex the session logs are searched from
 * the newest file and the last line backwards, until a `rate_limits` entry can be put into words.
 * That record is weighed by time against the notice seen on screen for the same account.
 * accounts_usage_readings feeds usage_readings from the store, and plan_usage_text words the
 * result. Times are whole seconds since 1970.
 */
#include "ide/accounts/account_usage.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "common/fs/read_file.hpp"
#include "common/json/read.hpp"
#include "common/json/value.hpp"
#include "common/json/write.hpp"
#include "common/text/concat.hpp"
#include "ide/accounts/accounts_store.hpp"

namespace morvik::ide {
namespace {

constexpr std::string_view k_codex_record = "Codex's own record of its limits";

// The whole text must be the number: `12x`, an empty piece or a value beyond 64 bits gives none. A
// leading plus is dropped first because from_chars does not accept one.
std::optional<std::int64_t> whole(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Keeps empty pieces and gives at least one: `a::b` cut at `:` gives `a`, an empty piece and `b`.
// The pieces are views, so the text must outlive them.
std::vector<std::string_view> split(std::string_view text, char at) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const auto cut = text.find(at);
    pieces.push_back(text.substr(0, cut));
    if (cut == std::string_view::npos) return pieces;
    text.remove_prefix(cut + 1);
  }
}

// Answers null for anything that is not an object, so callers can look into JSON of unknown shape
// without checking its kind first.
const json::Value* member(const json::Value& object, std::string_view key) {
  return object.is_object() ? object.find(key) : nullptr;
}

std::optional<std::uint64_t> non_negative_whole(const json::Value* value) {
  if (value == nullptr || value->kind != json::Kind::unsigned_integer) return std::nullopt;
  return value->unsigned_value;
}

std::optional<double> number(const json::Value* value) {
  if (value == nullptr) return std::nullopt;
  switch (value->kind) {
    case json::Kind::unsigned_integer:
      return static_cast<double>(value->unsigned_value);
    case json::Kind::negative_integer:
      return static_cast<double>(value->negative_value);
    case json::Kind::floating:
      return value->float_value;
    default:
      return std::nullopt;
  }
}

std::string window_name(const json::Value* minutes) {
  const auto n = non_negative_whole(minutes);
  if (!n) return "window";
  // Weeks are tried before hours because a week is also a whole number of hours: 10080 minutes
  // would otherwise be a 168-hour window. 300 gives `5-hour window` and 90 gives `90-minute
  // window`.
  if (*n % 10080 == 0) return std::to_string(*n / 10080) + "-week window";
  if (*n % 60 != 0) return std::to_string(*n) + "-minute window";
  return std::to_string(*n / 60) + "-hour window";
}

std::string percent_text(double used) {
  const double tenths = std::round(used * 10) / 10;  // std::round takes halves away from zero
  json::Writer writer;
  writer.number(tenths);
  std::string text = writer.take();
  // A whole value such as `41.0` becomes `41`, while `41.5` stays.
  if (text.ends_with(".0")) text.resize(text.size() - 2);
  return text;
}

// Names at most two units and cuts off the rest without rounding: 93784 s gives `1 d 2 h`, 3700 s
// gives `1 h 1 min` and 59 s gives `0 min`.
std::string left_text(std::uint64_t left) {
  const std::uint64_t d = left / 86400, h = (left % 86400) / 3600, m = (left % 3600) / 60;
  if (left >= 86400) return text::concat(std::to_string(d), " d ", std::to_string(h), " h");
  if (left % 86400 >= 3600) return text::concat(std::to_string(h), " h ", std::to_string(m), " min");
  return std::to_string(m) + " min";
}

// The file clock may count from another start than 1970, so the time goes through the system clock
// first. A time that cannot be read or lies before 1970 becomes 0, which sorts the log last.
std::uint64_t modified_seconds(const std::filesystem::directory_entry& entry) {
  std::error_code error;
  const auto time = entry.last_write_time(error);
  if (error) return 0;
  const auto since = std::chrono::file_clock::to_sys(time).time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

// The session logs, in the order the folders were listed, with their modification times.
void list_logs(const std::filesystem::path& folder, int depth,
               std::vector<std::pair<std::filesystem::path, std::uint64_t>>& out) {
  // A missing folder sets the error and gives no logs instead of throwing. An error while listing
  // ends this folder but keeps what was found so far.
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error), end;
  for (; !error && it != end; it.increment(error)) {
    const std::filesystem::directory_entry& entry = *it;
    std::error_code kind_error;
    // Links are not followed, so a link back to a parent folder cannot send the listing round in
    // circles.
    if (entry.is_symlink(kind_error)) continue;
    if (entry.is_directory(kind_error)) {
      // The first folder has depth 0, so folders up to four levels below it are listed and deeper
      // ones are left out.
      if (depth < 4) list_logs(entry.path(), depth + 1, out);
    } else if (entry.path().extension() == ".jsonl") {
      out.emplace_back(entry.path(), modified_seconds(entry));
    }
  }
}

}  // namespace

std::optional<std::uint64_t> timestamp_seconds(std::string_view text) {
  const auto t = text.find('T');
  if (t == std::string_view::npos) return std::nullopt;
  const auto date = split(text.substr(0, t), '-');
  if (date.size() < 3) return std::nullopt;
  const auto year = whole(date[0]), month = whole(date[1]), day = whole(date[2]);
  if (!year || !month || !day) return std::nullopt;
  std::string_view clock = text.substr(t + 1);
  while (clock.ends_with('Z')) clock.remove_suffix(1);
  // Drops a fraction such as `.250`. When there is nothing to cut, the search gives npos and the
  // text stays whole.
  clock = clock.substr(0, clock.find_first_of(".+"));
  std::vector<std::int64_t> parts;
  for (std::string_view piece : split(clock, ':')) {
    if (auto n = whole(piece)) parts.push_back(*n);
  }
  if (parts.size() < 3) return std::nullopt;
  // Counts years from March, which puts the leap day at the end of a year; January and February
  // therefore belong to the year before.
  const std::int64_t y = *year - (*month <= 2 ? 1 : 0);
  // Division rounds towards zero, so years below 0 are shifted first to land in the right 400-year
  // block.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // March is month 0 here, and (153 * m + 2) / 5 gives the days before month m: for April, m is 1
  // and 155 / 5 is 31.
  const std::int64_t doy = (153 * (((*month + 9) % 12 + 12) % 12) + 2) / 5 + *day - 1;
  // A 400-year block has 146097 days, and 719468 moves day 0 to 1970-01-01. For that date era is
  // 4, yoe 369 and doy 306, which add up to 719468, so `days` is 0.
  const std::int64_t days = era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
  const std::int64_t seconds = days * 86400 + 3600 * parts[0] + 60 * parts[1] + parts[2];
  // Needed before the cast, which would turn a time before 1970 into a huge number.
  if (seconds < 0) return std::nullopt;
  return static_cast<std::uint64_t>(seconds);
}

// Words the primary window first and leaves out one without a numeric `used_percent`. 41% of 300
// minutes with 3700 seconds to go reads `5-hour window: 41% used, resets 1 h 1 min after this was
// said`. An empty result means there was nothing to tell, and codex_usage_record then looks
// further back.
std::string describe_rate_windows(const json::Value& windows, std::uint64_t said_at) {
  std::string words;
  for (std::string_view key : {"primary", "secondary"}) {
    const json::Value* window = member(windows, key);
    if (window == nullptr) continue;
    const auto used = number(member(*window, "used_percent"));
    if (!used) continue;
    std::string one = text::concat(window_name(member(*window, "window_minutes")), ": ", percent_text(*used), "% used");
    std::optional<std::uint64_t> reset;
    // `resets_in_seconds` counts from the moment of saying, so said_at is added; `resets_at` is
    // already a point in time and is used only when the first is missing.
    if (auto in = non_negative_whole(member(*window, "resets_in_seconds")))
      reset = said_at + *in;
    else if (auto at = non_negative_whole(member(*window, "resets_at")))
      reset = *at;
    // Both times are unsigned, so a reset that had already passed is taken as 0; plain subtraction
    // would wrap round to a huge number.
    if (reset)
      one += text::concat(", resets ", left_text(*reset > said_at ? *reset - said_at : 0), " after this was said");
    if (!words.empty()) words += "; ";
    words += one;
  }
  return words;
}

std::optional<CodexRecord> codex_usage_record(const std::filesystem::path& codex_home) {
  std::vector<std::pair<std::filesystem::path, std::uint64_t>> logs;
  list_logs(codex_home / "sessions", 0, logs);
  // Newest first. A stable sort keeps logs of the same second in the order they were listed.
  std::ranges::stable_sort(logs, [](const auto& a, const auto& b) { return a.second > b.second; });
  for (const auto& [file, modified] : logs) {
    auto bytes = fs::read_state_file(file, fs::k_state_file_limit);
    // A log that cannot be read is passed over, and older ones are still tried.
    if (!bytes) continue;
    std::string_view rest = *bytes;
    if (rest.ends_with('\n')) rest.remove_suffix(1);
    // Takes lines from the end by cutting at the last newline, so the first usable entry found is
    // the last one written to this log.
    while (true) {
      const auto start = rest.rfind('\n');
      std::string_view line = start == std::string_view::npos ? rest : rest.substr(start + 1);
      if (line.ends_with('\r')) line.remove_suffix(1);
      // A cheap text search first, so only lines that mention the key are parsed. A line that is
      // not valid JSON, such as one half written, is passed over.
      if (line.find("rate_limits") != std::string_view::npos) {
        if (auto document = json::parse(line)) {
          const json::Value& root = document->root();
          const json::Value* windows = nullptr;
          // The entry may sit under `payload`, under `msg` or at the top level, and the first
          // holder that has the key is used.
          for (const json::Value* holder : {member(root, "payload"), member(root, "msg"), &root}) {
            if (holder != nullptr && (windows = member(*holder, "rate_limits")) != nullptr) break;
          }
          if (windows != nullptr && windows->is_object()) {
            // The file's time stands in when the line has no timestamp that can be read.
            std::uint64_t at = modified;
            if (const json::Value* stamp = member(root, "timestamp"); stamp != nullptr && stamp->is_string()) {
              if (auto seconds = timestamp_seconds(stamp->string())) at = *seconds;
            }
            std::string words = describe_rate_windows(*windows, at);
            if (!words.empty()) return CodexRecord{std::move(words), at};
          }
        }
      }
      // The first line of a log has no newline before it. The test comes after the line was
      // examined, so that line is not missed.
      if (start == std::string_view::npos) break;
      rest = rest.substr(0, start);
    }
  }
  return std::nullopt;
}

// The account's own folder and CODEX_HOME are used as they are; `.codex` is added only below the
// user's home folder, with USERPROFILE tried before HOME.
std::optional<std::filesystem::path> codex_home_of(const Account& account) {
  if (account.folder) return std::filesystem::path(*account.folder);
  if (const char* home = std::getenv("CODEX_HOME")) return std::filesystem::path(home);
  for (const char* name : {"USERPROFILE", "HOME"}) {
    if (const char* folder = std::getenv(name)) return std::filesystem::path(folder) / ".codex";
  }
  return std::nullopt;
}

// Gives one reading for each account that is not a GitHub one, in the accounts' order. When
// nothing is known, `says` stays empty, and plan_usage_text writes that as unknown.
std::vector<UsageReading> usage_readings(const std::vector<Account>& accounts,
                                         const std::map<std::string, LimitNotice, std::less<>>& screen) {
  std::vector<UsageReading> readings;
  for (const Account& account : accounts) {
    if (account.vendor == Vendor::github) continue;
    UsageReading reading{
        .account = account.id, .vendor = std::string(vendor_word(account.vendor)), .name = display_name(account)};
    std::optional<CodexRecord> record;
    if (account.vendor == Vendor::codex) {
      if (auto home = codex_home_of(account)) record = codex_usage_record(*home);
    }
    const auto seen = screen.find(account.id);
    // The later statement wins, and a tie goes to the record: against a notice seen at 100, a
    // record from 100 is shown and one from 90 is not. The end() test must come first, since
    // `seen` cannot be read without a notice.
    if (record && (seen == screen.end() || record->at >= seen->second.seen_at)) {
      reading.says = record->words;
      reading.from = std::string(k_codex_record);
      reading.at = record->at;
    } else if (seen != screen.end()) {
      reading.says = seen->second.line;
      reading.from = seen->second.place;
      reading.at = seen->second.seen_at;
    }
    readings.push_back(std::move(reading));
  }
  return readings;
}

std::vector<UsageReading> accounts_usage_readings(const AccountsStore& store) {
  std::map<std::string, LimitNotice, std::less<>> screen;
  // The notices are copied, so what lock() gave is let go when this statement ends, before the
  // logs are read. If it gives nothing, only the Codex records count.
  if (auto notices = store.limit_notices().lock()) screen = **notices;
  return usage_readings(store.snapshot().accounts, screen);
}

std::string plan_usage_text(const std::vector<UsageReading>& readings) {
  std::string text = "How much of each plan is used, as each app itself says (nothing is estimated):";
  for (const UsageReading& reading : readings) {
    text += "\n- " + reading.name + " (id " + reading.account + "): ";
    if (!reading.says) {
      text += "unknown \u2014 its app has said nothing the IDE can read";
      continue;
    }
    text += *reading.says;
    if (reading.from) text += " \u2014 " + *reading.from;
  }
  return text;
}

const json::Record<UsageReading>& json_codec(json::Tag<UsageReading>) {
  // Built once, on the first call, and kept until the program ends, so the returned reference
  // stays valid.
  static const auto codec = json::Record<UsageReading>("UsageReading")
                                .field("account", &UsageReading::account)
                                .field("vendor", &UsageReading::vendor)
                                .field("name", &UsageReading::name)
                                .field("says", &UsageReading::says)
                                .field("from", &UsageReading::from)
                                .field("at", &UsageReading::at);
  return codec;
}

}  // namespace morvik::ide
