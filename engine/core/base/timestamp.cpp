#include "engine/core/base/timestamp.hpp"

#include <cstdio>

namespace morvik::engine {
namespace chr = std::chrono;

std::string iso_timestamp(chr::sys_time<chr::milliseconds> ms) {
  const auto day = chr::floor<chr::days>(ms);
  const chr::year_month_day date{day};
  const chr::hh_mm_ss time{ms - day};
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
  return buf;
}

std::string now_iso_timestamp() { return iso_timestamp(chr::floor<chr::milliseconds>(chr::system_clock::now())); }

namespace {

// Reads exactly `width` ASCII digits at `pos`, advancing it.
bool digits(std::string_view text, std::size_t& pos, std::size_t width, int& value) {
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
  if (pos < text.size() && text[pos] == '.' && (++pos, !digits(text, pos, 3, ms))) return 0;
  if (!expect(text, pos, 'Z') || pos != text.size()) return 0;
  const chr::year_month_day date{chr::year{y}, chr::month{static_cast<unsigned>(mo)},
                                 chr::day{static_cast<unsigned>(d)}};
  if (!date.ok() || h > 23 || mi > 59 || s > 59) return 0;
  const auto at = chr::sys_days{date} + chr::hours{h} + chr::minutes{mi} + chr::seconds{s} + chr::milliseconds{ms};
  return chr::duration_cast<chr::milliseconds>(at.time_since_epoch()).count();
}

}  // namespace morvik::engine
