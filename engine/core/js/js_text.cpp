#include "engine/core/js/js_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "common/json/write.hpp"
#include "common/text/utf8.hpp"

namespace morvik::engine {
namespace {

// Room for any number's text and the in-place moves below: to_chars's scientific form is at most
// 24 bytes, the longest layout ("-0.000001" and 16 more digits) 25, and the moves copy 16-byte
// blocks up to 8 bytes beyond the digits.
constexpr std::size_t k_number_buffer = 48;

// Writes the number text into `buf` (k_number_buffer bytes) and gives its length. The shortest
// round-trip digits are written once by to_chars, in scientific form, straight into `buf`, and then
// moved into JavaScript's layout where they lie. Digit runs move in fixed 16-byte blocks (there are
// never more than 16 after the first digit), which keeps the moves inline.
std::size_t format_js_number(char* buf, double value) {
  if (!std::isfinite(value)) {
    std::memcpy(buf, "null", 4);
    return 4;
  }
  if (value == 0) {
    buf[0] = '0';
    return 1;
  }
  char* out = buf;
  double magnitude = value;
  if (value < 0) {
    *out++ = '-';
    magnitude = -value;
  }
  // Below 2^53 a whole number's shortest digits are its own, so the layout is the integer itself.
  // The conversion truncates, so it gives the number back exactly when the number is whole (and it
  // is inline, where floor is a call without SSE4.1).
  if (magnitude < 9007199254740992.0) {
    const auto whole = static_cast<std::uint64_t>(magnitude);
    if (static_cast<double>(whole) == magnitude) {
      const auto res = std::to_chars(out, out + 20, whole);
      return static_cast<std::size_t>(res.ptr - buf);
    }
  }

  // "d[.ddd]e±xx": the exponent is its last two or three digits, so 'e' is found from the end.
  char* const end = std::to_chars(out, out + 32, magnitude, std::chars_format::scientific).ptr;
  const bool three_digit_exponent = end[-4] != 'e';
  char* const e = end - (three_digit_exponent ? 5 : 4);
  int exponent = (e[2] - '0') * 10 + (e[3] - '0');
  if (three_digit_exponent) exponent = exponent * 10 + (e[4] - '0');
  if (e[1] == '-') exponent = -exponent;
  const int k = e == out + 1 ? 1 : static_cast<int>(e - out) - 1;  // the count of digits
  const int n = exponent + 1;                                      // the magnitude is 0.d1…dk × 10^n

  if (n > 21 || n <= -6) {
    // to_chars's own exponent form, with the exponent's sign always shown and no leading zero.
    if (e[2] != '0') return static_cast<std::size_t>(end - buf);
    std::memmove(e + 2, e + 3, 2);
    return static_cast<std::size_t>(end - 1 - buf);
  }
  if (k <= n) {
    // A whole number: the digits after the point close up over it, and zeros follow.
    std::memmove(out + 1, out + 2, 16);
    std::memset(out + k, '0', static_cast<std::size_t>(n - k));
    return static_cast<std::size_t>(out + n - buf);
  }
  if (n > 0) {
    // The first n - 1 digits after the point close up over it, the rest step back to make room
    // for the point at its new place.
    std::memmove(out + 1, out + 2, 16);
    std::memmove(out + n + 1, out + n, 16);
    out[n] = '.';
    return static_cast<std::size_t>(out + k + 1 - buf);
  }
  // "0.", -n zeros, then every digit.
  const int zeros = -n;
  std::memmove(out + 3 + zeros, out + 2, 16);
  out[2 + zeros] = out[0];
  out[0] = '0';
  out[1] = '.';
  std::memset(out + 2, '0', static_cast<std::size_t>(zeros));
  return static_cast<std::size_t>(out + 2 + zeros + k - buf);
}

// A code point's place in UTF-16 code-unit order: astral characters (high surrogates D800–DBFF
// first) sort after U+0000–U+D7FF and before U+E000–U+FFFF.
std::uint32_t utf16_order_key(char32_t c) {
  if (c >= 0x10000) return static_cast<std::uint32_t>(c - 0x10000 + 0xD800);
  if (c >= 0xE000) return static_cast<std::uint32_t>(c + 0x100000);
  return static_cast<std::uint32_t>(c);
}

// The length of the JavaScript white-space character that ends `text`, or 0.
std::size_t trailing_whitespace_length(std::string_view text) {
  const std::size_t n = text.size();
  if (n == 0) return 0;
  const auto last = static_cast<unsigned char>(text[n - 1]);
  if (last < 0x80) return (last == ' ' || (last >= 0x09 && last <= 0x0D)) ? 1 : 0;
  for (std::size_t len : {std::size_t{2}, std::size_t{3}}) {
    if (n < len) break;
    const text::Utf8Char d = text::decode_utf8_at(text, n - len);
    if (d.length == len && d.value != text::k_replacement_character) return is_js_whitespace(d.value) ? len : 0;
  }
  return 0;
}

// The byte where the character that ends `text` begins (`text` not empty).
std::size_t last_character_begin(std::string_view text) {
  const std::size_t n = text.size();
  if (static_cast<unsigned char>(text[n - 1]) < 0x80) return n - 1;
  for (std::size_t len = 2; len <= 4 && len <= n; ++len) {
    const auto lead = static_cast<unsigned char>(text[n - len]);
    if (lead >= 0x80 && lead < 0xC0) continue;  // a continuation byte: look further back
    if (lead >= 0xC0 && text::decode_utf8_at(text, n - len).length == len) return n - len;
    break;
  }
  return n - 1;
}

}  // namespace

JsNumberText js_number_text(double value) {
  static_assert(sizeof JsNumberText{}.bytes_ == k_number_buffer);
  JsNumberText text;
  text.size_ = static_cast<std::uint8_t>(format_js_number(text.bytes_, value));
  return text;
}

void push_js_number(std::string& out, double value) {
  // Laid out straight into the end of `out`, which keeps room for the moves while it is written.
  const std::size_t at = out.size();
  out.resize_and_overwrite(at + k_number_buffer,
                           [at, value](char* text, std::size_t) { return at + format_js_number(text + at, value); });
}

void push_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  json::append_escaped(out, text);
  out.push_back('"');
}

bool is_js_whitespace(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  switch (c) {
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

ScanStep split_js_whitespace_step(std::string_view text, std::size_t at) {
  if (at >= text.size()) return {ScanStepKind::done, text.size(), text.size()};
  const text::Utf8Char d = text::decode_utf8_at(text, at);
  const bool white = d.value != text::k_replacement_character && is_js_whitespace(d.value);
  return {white ? ScanStepKind::match : ScanStepKind::reject, at, at + d.length};
}

std::optional<ByteSpan> trim_end_js(std::string_view text) {
  while (!text.empty()) {
    const std::size_t ws = trailing_whitespace_length(text);
    if (ws == 0) return ByteSpan{last_character_begin(text), text.size()};
    text.remove_suffix(ws);
  }
  return std::nullopt;
}

std::string_view js_trim_start(std::string_view text) {
  std::size_t at = 0;
  for (;;) {
    // Runs of ASCII white space (tab to carriage return, and space) are passed without decoding,
    // a long indentation eight spaces at a time.
    while (at + 8 <= text.size() && text.substr(at, 8) == "        ") at += 8;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
    if (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80) return text.substr(at);
    const ScanStep step = split_js_whitespace_step(text, at);
    if (step.kind != ScanStepKind::match) return text.substr(step.begin);
    at = step.end;
  }
}

std::string_view js_trim_end(std::string_view text) {
  const auto last = trim_end_js(text);
  return last ? text.substr(0, last->end) : text.substr(0, 0);
}

std::string_view js_trim(std::string_view text) { return js_trim_end(js_trim_start(text)); }

std::strong_ordering js_string_cmp(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[j]);
    if (ca < 0x80 && cb < 0x80) {
      if (ca != cb) return ca <=> cb;
      ++i;
      ++j;
      continue;
    }
    const text::Utf8Char da = text::decode_utf8_at(a, i);
    const text::Utf8Char db = text::decode_utf8_at(b, j);
    if (da.value != db.value) return utf16_order_key(da.value) <=> utf16_order_key(db.value);
    i += da.length;
    j += db.length;
  }
  if (i < a.size()) return std::strong_ordering::greater;
  if (j < b.size()) return std::strong_ordering::less;
  return std::strong_ordering::equal;
}

bool js_name_less(const std::filesystem::path& a, const std::filesystem::path& b) {
  // Invalid sequences are read as U+FFFD by js_string_cmp itself.
  return js_string_cmp(a.filename().native(), b.filename().native()) < 0;
}

std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++units;
      ++i;
      continue;
    }
    const text::Utf8Char d = text::decode_utf8_at(text, i);
    units += d.value >= 0x10000 ? 2 : 1;
    i += d.length;
  }
  return units;
}

}  // namespace morvik::engine
