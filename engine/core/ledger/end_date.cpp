#include "engine/core/ledger/end_date.hpp"

#include "engine/core/base/timestamp.hpp"
#include "engine/core/ledger/fields.hpp"
#include "engine/core/ledger/record.hpp"
#include "engine/core/ledger/text_rules.hpp"

namespace morvik::engine::ledger {
namespace {

bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// The character at `k` of a text of characters, or the byte at `k` of UTF-8 read as one: a byte
// beyond ASCII is no character the grammar of an instant names, as no character beyond it is.
char32_t char_at(TextView text, std::size_t k) { return text[k]; }
char32_t char_at(std::string_view text, std::size_t k) { return static_cast<unsigned char>(text[k]); }

// The value of the two ASCII digits at `i`, or -1. `View` is a text of characters or of UTF-8
// bytes: a byte beyond ASCII, like a character beyond it, is no digit.
template <typename View>
int two_digits(View text, std::size_t i) {
  const auto at = [&](std::size_t k) { return char_at(text, k); };
  if (i + 1 >= text.size() || !is_ascii_digit(at(i)) || !is_ascii_digit(at(i + 1))) return -1;
  return static_cast<int>((at(i) - U'0') * 10 + (at(i + 1) - U'0'));
}

bool is_leap_year(int year) { return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0); }

int days_in_month(int year, int month) {
  switch (month) {
    case 4:
    case 6:
    case 9:
    case 11:
      return 30;
    case 2:
      return is_leap_year(year) ? 29 : 28;
    default:
      return 31;
  }
}

struct Day {
  int year = 0;
  int month = 0;
  int day = 0;
};

// The date in the first ten characters, when they name a real day.
template <typename View>
std::optional<Day> read_day(View text) {
  if (text.size() < 10 || char_at(text, 4) != U'-' || char_at(text, 7) != U'-') return std::nullopt;
  const int century = two_digits(text, 0), year_low = two_digits(text, 2);
  const int month = two_digits(text, 5), day = two_digits(text, 8);
  if (century < 0 || year_low < 0 || month < 0 || day < 0) return std::nullopt;
  const int year = century * 100 + year_low;
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return std::nullopt;
  return Day{year, month, day};
}

bool is_no_end_date(TextView core) {
  std::string lower;
  for (char32_t c : core) {
    if (c >= 0x80) return false;
    lower.push_back(static_cast<char>(c >= U'A' && c <= U'Z' ? c + 32 : c));
  }
  for (std::string_view phrase : {"no end date", "no end date was set", "none", "no expiry", "never", "n/a", "na",
                                  "indefinite", "open-ended", "open ended", "permanent"}) {
    if (lower == phrase) return true;
  }
  return false;
}

std::string unreadable_sentence(TextView value) {
  return "the end date reads \"" + to_utf8(utf16_prefix(value, 80)) +
         "\", which is neither a date (`YYYY-MM-DD`) nor a statement that there is no end date. It is NOT read as "
         "\"no expiry\": a commitment whose end date cannot be read is one nobody can rely on either way. Write "
         "`YYYY-MM-DD`, or `no end date was set`.";
}

}  // namespace

std::string_view end_date_kind_name(EndDateKind kind) {
  switch (kind) {
    case EndDateKind::none:
      return "none";
    case EndDateKind::date:
      return "date";
    case EndDateKind::ambiguous:
      return "ambiguous";
  }
  return "ambiguous";
}

EndDate parse_end_date(TextView value) {
  const TextView s = trim_js(value);
  if (s.empty()) return {};
  // Separators at the edges are decoration: '—2026-01-01' is that date and '— no end date was set —'
  // says there is none.
  std::size_t a = 0, b = s.size();
  const auto edge = [](char32_t c) { return is_js_space(c) || is_separator(c); };
  while (a < b && edge(s[a])) ++a;
  while (b > a && edge(s[b - 1])) --b;
  const TextView core = s.substr(a, b - a);
  if (core.empty()) return {};
  // A date, as most values are, is none of the phrases that say there is no end date.
  if (is_calendar_date(core)) return EndDate{EndDateKind::date, Text(core), {}};
  if (is_no_end_date(core)) return {};
  Text head = before_separator(core);
  if (head.empty()) head = Text(core);
  if (is_calendar_date(head)) return EndDate{EndDateKind::date, std::move(head), {}};
  return EndDate{EndDateKind::ambiguous, {}, unreadable_sentence(s)};
}

bool is_calendar_date(TextView text) {
  if (!read_day(text)) return false;
  if (text.size() == 10) return true;
  if (text[10] != U'T' && text[10] != U' ') return false;
  for (std::size_t i = 11; i < text.size(); ++i) {
    if (is_js_space(text[i])) return false;
  }
  return parse_instant(text).has_value();
}

namespace {

// `parse_instant` of a text of characters or of UTF-8 bytes. Every character of an instant is
// compared with ASCII, so a text holding one beyond ASCII reads as none either way.
template <typename View>
std::optional<std::int64_t> instant_of(View text) {
  const auto day = read_day(text);
  if (!day) return std::nullopt;
  const std::int64_t midnight = days_from_civil(day->year, day->month, day->day) * 86'400'000;
  if (text.size() == 10) return midnight;
  const auto at = [&](std::size_t k) { return char_at(text, k); };
  if (at(10) != U'T' && at(10) != U' ') return std::nullopt;
  if (text.size() < 16 || at(13) != U':') return std::nullopt;
  const int hour = two_digits(text, 11), minute = two_digits(text, 14);
  if (hour < 0 || minute < 0 || hour > 24 || minute > 59) return std::nullopt;
  std::size_t i = 16;
  int second = 0, millis = 0;
  if (text.size() > 16 && at(16) == U':') {
    second = two_digits(text, 17);
    if (text.size() < 19 || second < 0 || second > 59) return std::nullopt;
    i = 19;
    if (i < text.size() && at(i) == U'.') {
      ++i;
      const std::size_t digits_start = i;
      while (i < text.size() && is_ascii_digit(at(i))) {
        if (i - digits_start < 3) millis = millis * 10 + static_cast<int>(at(i) - U'0');
        ++i;
      }
      if (i == digits_start) return std::nullopt;
      for (std::size_t n = i - digits_start; n < 3; ++n) millis *= 10;
    }
  }
  if (hour == 24 && (minute != 0 || second != 0 || millis != 0)) return std::nullopt;
  std::int64_t offset = 0;
  const View zone = text.substr(i);
  const auto zone_at = [&](std::size_t k) { return char_at(zone, k); };
  if (zone.empty() || (zone.size() == 1 && zone_at(0) == U'Z')) {
    offset = 0;
  } else {
    if (zone.size() != 6 || (zone_at(0) != U'+' && zone_at(0) != U'-') || zone_at(3) != U':') return std::nullopt;
    const int zone_hours = two_digits(zone, 1), zone_minutes = two_digits(zone, 4);
    if (zone_hours < 0 || zone_minutes < 0 || zone_hours > 23 || zone_minutes > 59) return std::nullopt;
    offset = (zone_hours * 60 + zone_minutes) * 60'000LL;
    if (zone_at(0) == U'-') offset = -offset;
  }
  return midnight + hour * 3'600'000LL + minute * 60'000LL + second * 1'000LL + millis - offset;
}

}  // namespace

std::optional<std::int64_t> parse_instant(TextView text) { return instant_of(text); }

std::optional<std::int64_t> parse_instant(std::string_view utf8) { return instant_of(utf8); }

}  // namespace morvik::engine::ledger
