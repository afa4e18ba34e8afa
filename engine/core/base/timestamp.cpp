/*
 * Turns millisecond counts into ISO-8601 text and back, with calendar arithmetic on plain 64-bit
 * integers for writing and chrono's calendar types for reading. Both hand-written conversions
 * count years from 1 March, so a leap day falls at the end of a year, and group them in 400-year
 * eras of 146097 days. The functions share no state.
 */
#include "engine/core/base/timestamp.hpp"

#include <cstdio>

namespace morvik::engine {
namespace chr = std::chrono;

std::string iso_timestamp(chr::sys_time<chr::milliseconds> ms) {
  // The civil date of the day, worked out over the whole range JavaScript writes (chrono's years
  // stop at 32767).
  const std::int64_t total = ms.time_since_epoch().count();
  // Rounds down, not toward zero, so that `in_day` is never negative: -1 ms gives day -1 and
  // 86399999 ms into it, which is 23:59:59.999.
  const std::int64_t days = total >= 0 ? total / 86'400'000 : -((-total + 86'399'999) / 86'400'000);
  const std::int64_t in_day = total - days * 86'400'000;
  // Day 0 becomes 1 March of year 0. For 1970-01-01, z is 719468, era 4, doe 135080, yoe 369, doy
  // 306 and mp 10, which comes out as day 1, month 1, year 1970.
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February close the March-based year, so they belong to the next civil year.
  const std::int64_t year = yoe + era * 400 + (month <= 2);
  char buf[48];
  // Years outside 0 to 9999 take a sign and six digits, as JavaScript writes them.
  const char* form = year >= 0 && year <= 9999 ? "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03lldZ"
                     : year > 9999             ? "+%06lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03lldZ"
                                               : "%07lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03lldZ";
  std::snprintf(buf, sizeof buf, form, static_cast<long long>(year), static_cast<long long>(month),
                static_cast<long long>(day), static_cast<long long>(in_day / 3'600'000),
                static_cast<long long>(in_day / 60'000 % 60), static_cast<long long>(in_day / 1000 % 60),
                static_cast<long long>(in_day % 1000));
  return buf;
}

std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
  // The inverse of the steps in iso_timestamp: 2000-02-29 counts as year 1999, mp 11, doy 365, and
  // gives 11016.
  const std::int64_t y = month <= 2 ? year - 1 : year;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = (month + 9) % 12;
  const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::string now_iso_timestamp() { return iso_timestamp(chr::floor<chr::milliseconds>(chr::system_clock::now())); }

namespace {

// Reads exactly `width` ASCII digits at `pos`, advancing it.
bool digits(std::string_view text, std::size_t& pos, std::size_t width, int& value) {
  // On failure `pos` stays put, but `value` may hold the digits read so far.
  if (pos + width > text.size()) return false;
  value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  pos += width;
  return true;
}

bool expect(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

std::int64_t iso_timestamp_millis(std::string_view text) {
  std::size_t pos = 0;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  if (!digits(text, pos, 4, y) || !expect(text, pos, '-') || !digits(text, pos, 2, mo) || !expect(text, pos, '-') ||
      !digits(text, pos, 2, d) || !expect(text, pos, 'T') || !digits(text, pos, 2, h) || !expect(text, pos, ':') ||
      !digits(text, pos, 2, mi) || !expect(text, pos, ':') || !digits(text, pos, 2, s)) {
    return 0;
  }
  // Once a point is seen, exactly three digits must follow; ".25Z" fails on the 'Z'.
  if (pos < text.size() && text[pos] == '.' && (++pos, !digits(text, pos, 3, ms))) return 0;
  if (!expect(text, pos, 'Z') || pos != text.size()) return 0;
  const chr::year_month_day date{chr::year{y}, chr::month{static_cast<unsigned>(mo)},
                                 chr::day{static_cast<unsigned>(d)}};
  // Hour 24 and a leap second's 60 are turned away too.
  if (!date.ok() || h > 23 || mi > 59 || s > 59) return 0;
  const auto at = chr::sys_days{date} + chr::hours{h} + chr::minutes{mi} + chr::seconds{s} + chr::milliseconds{ms};
  return chr::duration_cast<chr::milliseconds>(at.time_since_epoch()).count();
}

}  // namespace morvik::engine
