#include "common/json/pull.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "common/json/chunk_scan.hpp"
#include "common/json/write.hpp"
#include "common/text/ascii.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"

namespace morvik::json {

namespace {

constexpr const char* k_eof_value = "EOF while parsing a value";
constexpr const char* k_eof_string = "EOF while parsing a string";
constexpr const char* k_expected_ident = "expected ident";
constexpr const char* k_invalid_escape = "invalid escape";
constexpr const char* k_invalid_number = "invalid number";
constexpr const char* k_number_out_of_range = "number out of range";
constexpr const char* k_invalid_code_point = "invalid unicode code point";
constexpr const char* k_control_character = "control character (\\u0000-\\u001F) found while parsing a string";
constexpr const char* k_lone_surrogate = "lone leading surrogate in hex escape";
constexpr const char* k_end_of_hex_escape = "unexpected end of hex escape";
constexpr const char* k_too_large = "the text is too large to read (4 GiB or more)";

// Bytes a string scan must stop at: the quote, the backslash, controls, and the start of non-ASCII.
constexpr auto k_string_stop = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  for (int c = 0x80; c < 0x100; ++c) t[c] = true;
  t['"'] = true;
  t['\\'] = true;
  return t;
}();

bool digit(char c) { return c >= '0' && c <= '9'; }

// The value of the decimal `integer`.`fraction` (its `digits` digits), where that can be worked out
// exactly the short way: when the digits together make a whole number of at most 2^53 and the
// fraction has at most 22 digits, that number and the power of ten are both doubles, and their
// quotient is the double nearest the decimal, as std::from_chars gives it. False otherwise.
bool exact_decimal(std::uint64_t integer, const char* fraction, std::size_t digits, double& out) {
  static constexpr double k_powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                               1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  constexpr std::uint64_t k_exact = std::uint64_t{1} << 53;
  if (digits >= std::size(k_powers_of_ten) || integer > k_exact) return false;
  std::uint64_t whole = integer;
  for (std::size_t k = 0; k < digits; ++k) {
    if (whole > k_exact / 10) return false;
    whole = whole * 10 + static_cast<std::uint64_t>(fraction[k] - '0');
  }
  if (whole > k_exact) return false;
  out = static_cast<double>(whole) / k_powers_of_ten[digits];
  return true;
}

// Buffers lent to the thread's readers in turn, so that their room outlives each reading.
thread_local std::string t_value_scratch;
thread_local std::string t_key_scratch;

}  // namespace

Pull::Pull(std::string_view text, int deepest) : s_(text.data()), n_(text.size()), deepest_(deepest) {
  if (n_ >= std::numeric_limits<std::uint32_t>::max()) fail(k_too_large, 0);
}

Pull::~Pull() {
  if (borrowed_ & k_value_buffer) value_scratch_.swap(t_value_scratch);
  if (borrowed_ & k_key_buffer) key_scratch_.swap(t_key_scratch);
}

// Most texts hold no escape: the thread's buffer is taken only for the first string that does.
void Pull::borrow(std::string& scratch) {
  const unsigned buffer = &scratch == &value_scratch_ ? k_value_buffer : k_key_buffer;
  if (borrowed_ & buffer) return;
  borrowed_ |= buffer;
  scratch.swap(buffer == k_value_buffer ? t_value_scratch : t_key_scratch);
}

void Pull::skip_space_run() {
  while (i_ < n_ && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\t' || s_[i_] == '\r')) ++i_;
}

bool Pull::ident(const char* word) {
  ++i_;
  for (const char* rest = word + 1; *rest; ++rest) {
    if (i_ == n_) return error(k_eof_value);
    if (s_[i_++] != *rest) return error(k_expected_ident);
  }
  return true;
}

bool Pull::scan_number(Value& out) {
  std::size_t start = i_;
  bool negative = s_[i_] == '-';
  if (negative) ++i_;
  if (i_ == n_) return error(k_eof_value);
  char first = s_[i_++];
  if (!digit(first)) return error(k_invalid_number);
  std::uint64_t significand = static_cast<std::uint64_t>(first - '0');
  bool overflow = false;
  if (first == '0') {
    if (i_ < n_ && digit(s_[i_])) return peek_error(k_invalid_number);
  } else {
    // Nineteen digits always fit; only a longer number is checked digit by digit.
    for (std::size_t count = 1; i_ < n_ && digit(s_[i_]); ++count, ++i_) {
      auto d = static_cast<std::uint64_t>(s_[i_] - '0');
      if (count >= 19 && significand > (std::numeric_limits<std::uint64_t>::max() - d) / 10) overflow = true;
      if (!overflow) significand = significand * 10 + d;
    }
  }
  bool is_float = overflow;
  const char* fraction = nullptr;
  std::size_t fraction_digits = 0;
  if (i_ < n_ && s_[i_] == '.') {
    is_float = true;
    ++i_;
    fraction = s_ + i_;
    while (i_ < n_ && digit(s_[i_])) ++i_, ++fraction_digits;
    if (fraction_digits == 0) return peek_error(i_ < n_ ? k_invalid_number : k_eof_value);
  }
  if (fraction && !overflow && (i_ == n_ || (s_[i_] != 'e' && s_[i_] != 'E'))) {
    double value = 0;
    if (exact_decimal(significand, fraction, fraction_digits, value)) {
      out.kind = Kind::floating;
      out.float_value = negative ? -value : value;
      return true;
    }
  }
  if (i_ < n_ && (s_[i_] == 'e' || s_[i_] == 'E')) {
    is_float = true;
    ++i_;
    if (i_ < n_ && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
    if (i_ == n_) return error(k_eof_value);
    if (!digit(s_[i_++])) return error(k_invalid_number);
    while (i_ < n_ && digit(s_[i_])) ++i_;
  }
  if (!is_float) {
    if (!negative) {
      out.kind = Kind::unsigned_integer;
      out.unsigned_value = significand;
      return true;
    }
    if (significand != 0 && significand <= (std::uint64_t{1} << 63)) {
      out.kind = Kind::negative_integer;
      out.negative_value = static_cast<std::int64_t>(0 - significand);
      return true;
    }
  }
  double value = 0;
  auto [ptr, ec] = std::from_chars(s_ + start, s_ + i_, value);
  if (ec == std::errc::result_out_of_range) {
    if (overflows(start)) return error(k_number_out_of_range);
    value = negative ? -0.0 : 0.0;
  } else if (ec != std::errc() || ptr != s_ + i_) {
    return error(k_invalid_number);
  }
  out.kind = Kind::floating;
  out.float_value = value;
  return true;
}

// Whether a number that std::from_chars found out of range is too large (not too small).
bool Pull::overflows(std::size_t start) const {
  std::size_t j = start;
  if (s_[j] == '-') ++j;
  long long magnitude = 0;  // position of the leading significant digit relative to the point
  bool seen_nonzero = false;
  bool after_point = false;
  long long zeros_after_point = 0;
  for (; j < i_ && s_[j] != 'e' && s_[j] != 'E'; ++j) {
    if (s_[j] == '.') {
      after_point = true;
      continue;
    }
    if (!seen_nonzero && s_[j] == '0') {
      if (after_point) ++zeros_after_point;
      continue;
    }
    if (!seen_nonzero) {
      seen_nonzero = true;
      if (after_point) magnitude = -zeros_after_point;
    }
    if (!after_point) ++magnitude;
  }
  if (!seen_nonzero) return false;
  long long exponent = 0;
  if (j < i_) {
    ++j;
    bool neg = false;
    if (s_[j] == '+' || s_[j] == '-') neg = s_[j++] == '-';
    for (; j < i_; ++j) exponent = std::min<long long>(exponent * 10 + (s_[j] - '0'), 1'000'000'000);
    if (neg) exponent = -exponent;
  }
  return magnitude + exponent > 0;
}

bool Pull::scan_string(std::string_view& out, std::string& scratch) {
  std::size_t start = i_;
  bool non_ascii = false;
  escaped_ = false;
  std::size_t copied = start;
  for (;;) {
    // Plain text is passed over 16 bytes at a time up to the byte that stops the scan, and the last
    // few bytes of the text one at a time.
    std::size_t at = i_;
    for (;;) {
      if (at + 16 > n_) {
        while (at < n_ && !k_string_stop[static_cast<unsigned char>(s_[at])]) ++at;
        break;
      }
      const unsigned plain = detail::plain_bytes_of_chunk<true>(s_ + at);
      at += plain;
      if (plain < 16) break;
    }
    i_ = at;
    if (i_ == n_) return error(k_eof_string);
    unsigned char c = static_cast<unsigned char>(s_[i_]);
    if (c == '"') break;
    if (c >= 0x80) {
      non_ascii = true;
      ++i_;
      continue;
    }
    if (c == '\\') {
      if (!escaped_) {
        borrow(scratch);
        scratch.clear();
      }
      escaped_ = true;
      scratch.append(s_ + copied, i_ - copied);
      ++i_;
      if (!scan_escape(scratch)) return false;
      copied = i_;
      continue;
    }
    ++i_;
    return error(k_control_character);
  }
  std::size_t close = i_;
  ++i_;
  if (non_ascii && !text::is_valid_utf8(std::string_view(s_ + start, close - start))) {
    return error(k_invalid_code_point);
  }
  if (!escaped_) {
    out = std::string_view(s_ + start, close - start);
  } else {
    scratch.append(s_ + copied, close - copied);
    out = scratch;
  }
  return true;
}

bool Pull::scan_escape(std::string& scratch) {
  if (i_ == n_) return error(k_eof_string);
  char c = s_[i_++];
  switch (c) {
    case '"':
      scratch.push_back('"');
      return true;
    case '\\':
      scratch.push_back('\\');
      return true;
    case '/':
      scratch.push_back('/');
      return true;
    case 'b':
      scratch.push_back('\b');
      return true;
    case 'f':
      scratch.push_back('\f');
      return true;
    case 'n':
      scratch.push_back('\n');
      return true;
    case 'r':
      scratch.push_back('\r');
      return true;
    case 't':
      scratch.push_back('\t');
      return true;
    case 'u':
      return scan_unicode_escape(scratch);
    default:
      return error(k_invalid_escape);
  }
}

bool Pull::hex_escape(std::uint32_t& out) {
  if (n_ - i_ < 4) {
    i_ = n_;
    return error(k_eof_string);
  }
  out = 0;
  for (int k = 0; k < 4; ++k) {
    int d = text::hex_digit_value(s_[i_ + k]);
    if (d < 0) {
      i_ += 4;
      return error(k_invalid_escape);
    }
    out = out * 16 + static_cast<std::uint32_t>(d);
  }
  i_ += 4;
  return true;
}

bool Pull::scan_unicode_escape(std::string& scratch) {
  std::uint32_t n;
  if (!hex_escape(n)) return false;
  if (n >= 0xDC00 && n <= 0xDFFF) return error(k_lone_surrogate);
  if (n < 0xD800 || n > 0xDBFF) {
    text::append_utf8(scratch, n);
    return true;
  }
  for (char expected : {'\\', 'u'}) {
    if (i_ == n_) return error(k_eof_string);
    if (s_[i_++] != expected) return error(k_end_of_hex_escape);
  }
  std::uint32_t low;
  if (!hex_escape(low)) return false;
  if (low < 0xDC00 || low > 0xDFFF) return error(k_lone_surrogate);
  text::append_utf8(scratch, 0x10000 + ((n - 0xD800) << 10) + (low - 0xDC00));
  return true;
}

namespace detail {

template <Escapes allowed>
const char* pass_text(const char* at, const char* end, bool& escaped) {
  const char* const from = at;
  bool non_ascii = false;
  for (;;) {
    if (end - at >= 16) {
      const unsigned plain = plain_bytes_of_chunk<true>(at);
      at += plain;
      if (plain == 16) continue;
    } else {
      while (at < end && !k_string_stop[static_cast<unsigned char>(*at)]) ++at;
      if (at == end) return nullptr;
    }
    const auto c = static_cast<unsigned char>(*at);
    if (c == '"') break;
    if (c >= 0x80) {
      non_ascii = true;
      ++at;
      continue;
    }
    if (allowed == Escapes::none || c != '\\' || end - at < 2) return nullptr;
    switch (at[1]) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        escaped = true;
        at += 2;
        continue;
      case 'u': {
        if (allowed != Escapes::all || end - at < 6) return nullptr;
        unsigned code = 0;
        for (int k = 2; k < 6; ++k) {
          const int d = text::hex_digit_value(at[k]);
          if (d < 0) return nullptr;
          code = code * 16 + static_cast<unsigned>(d);
        }
        if (code >= 0xD800 && code <= 0xDFFF) return nullptr;
        escaped = true;
        at += 6;
        continue;
      }
      default:
        return nullptr;
    }
  }
  if (non_ascii && !text::is_valid_utf8(std::string_view(from, static_cast<std::size_t>(at - from)))) return nullptr;
  return at + 1;
}

template const char* pass_text<Escapes::none>(const char*, const char*, bool&);
template const char* pass_text<Escapes::short_ones>(const char*, const char*, bool&);
template const char* pass_text<Escapes::all>(const char*, const char*, bool&);

}  // namespace detail

namespace {

bool space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// Most tokens follow the one before without space: a byte above the space ends the look here.
inline const char* past_space(const char* at, const char* end) {
  if (at<end&& static_cast<unsigned char>(*at)> ' ') [[likely]]
    return at;
  while (at < end && space(*at)) ++at;
  return at;
}

// Past the string whose opening quote is just before `at`, when it is plain as pass_plain_value
// takes strings; else null.
const char* pass_plain_string(const char* at, const char* end) {
  bool escaped = false;
  return detail::pass_text<detail::Escapes::all>(at, end, escaped);
}

// The same, a plain ASCII string whose closing quote stands in the next sixteen bytes (most keys and
// many texts) passed over here.
inline const char* pass_string(const char* at, const char* end) {
  if (end - at >= 16) {
    const unsigned plain = detail::plain_bytes_of_chunk<true>(at);
    if (plain < 16 && at[plain] == '"') return at + plain + 1;
  }
  return pass_plain_string(at, end);
}

// Past the number at `at`, when it is plain as pass_plain_value takes numbers, its kind in `kind`;
// else null.
const char* pass_plain_number(const char* at, const char* end, Kind& kind) {
  const bool negative = *at == '-';
  if (negative) ++at;
  const char* const digits = at;
  if (at == end || !digit(*at)) return nullptr;
  if (*at == '0') {
    ++at;
    if (at < end && digit(*at)) return nullptr;
  } else {
    while (at < end && digit(*at)) ++at;
  }
  const auto count = at - digits;
  if (count > 19) return nullptr;
  if (at < end && *at == '.') {
    const char* const fraction = ++at;
    while (at < end && digit(*at)) ++at;
    if (at == fraction) return nullptr;
    kind = Kind::floating;
  } else if (!negative) {
    kind = Kind::unsigned_integer;
  } else if (count == 1 && *digits == '0') {
    kind = Kind::floating;  // -0
  } else if (count <= 18) {
    kind = Kind::negative_integer;
  } else {
    return nullptr;
  }
  if (at < end && (*at == 'e' || *at == 'E')) return nullptr;
  return at;
}

// Past an object's key at `at` (a plain string), the colon after it and the white space around
// them, at its value; else null.
inline const char* pass_key(const char* at, const char* end) {
  if (at == end || *at != '"' || !(at = pass_string(at + 1, end))) return nullptr;
  at = past_space(at, end);
  if (at == end || *at != ':') return nullptr;
  return past_space(at + 1, end);
}

// Past `word` at `at`, else null.
const char* pass_word(const char* at, const char* end, std::string_view word) {
  if (static_cast<std::size_t>(end - at) < word.size() || std::memcmp(at, word.data(), word.size()) != 0)
    return nullptr;
  return at + word.size();
}

}  // namespace

namespace detail {

const char* pass_plain_value(const char* at, const char* end, int room, Kind& kind) {
  if (at == end) return nullptr;
  switch (*at) {
    case '"':
      kind = Kind::string;
      return pass_string(at + 1, end);
    case 't':
      kind = Kind::boolean;
      return pass_word(at, end, "true");
    case 'f':
      kind = Kind::boolean;
      return pass_word(at, end, "false");
    case 'n':
      kind = Kind::null;
      return pass_word(at, end, "null");
    case '{':
    case '[':
      kind = *at == '{' ? Kind::object : Kind::array;
      break;
    default:
      return pass_plain_number(at, end, kind);
  }
  // The containers open around the cursor, innermost in the lowest bit, set for an object.
  std::uint64_t objects = 0;
  int depth = 0;
  const int most = room < 64 ? room : 64;
  Kind inner;
  for (;;) {
    // A value starts at `at`.
    if (at == end) return nullptr;
    switch (*at) {
      case '"':
        at = pass_string(at + 1, end);
        break;
      case 't':
        at = pass_word(at, end, "true");
        break;
      case 'f':
        at = pass_word(at, end, "false");
        break;
      case 'n':
        at = pass_word(at, end, "null");
        break;
      case '{':
      case '[': {
        if (depth >= most) return nullptr;
        const bool object = *at == '{';
        at = past_space(at + 1, end);
        if (at < end && *at == (object ? '}' : ']')) {
          ++at;
          break;
        }
        objects = objects << 1 | (object ? 1 : 0);
        ++depth;
        if (object && !(at = pass_key(at, end))) return nullptr;
        continue;
      }
      default:
        at = pass_plain_number(at, end, inner);
    }
    if (!at) return nullptr;
    // A value ended just before `at`: what follows it in its container.
    for (;;) {
      if (depth == 0) return at;
      at = past_space(at, end);
      if (at == end) return nullptr;
      const bool object = (objects & 1) != 0;
      if (*at == (object ? '}' : ']')) {
        ++at;
        objects >>= 1;
        --depth;
        continue;
      }
      if (*at != ',') return nullptr;
      at = past_space(at + 1, end);
      if (object && !(at = pass_key(at, end))) return nullptr;
      break;
    }
  }
}

}  // namespace detail

// A plain value is passed over in one walk; any other is read token by token, which refuses what is
// not JSON in the reader's own words.
bool Pull::skip(Kind& kind) {
  kind = Kind::error;
  if (failed_) return false;
  skip_space();
  if (const char* past = detail::pass_plain_value(s_ + i_, s_ + n_, deepest_ - depth_, kind)) {
    i_ = static_cast<std::size_t>(past - s_);
    first_ = false;
    return true;
  }
  Value v;
  if (!value(v) || !skip_content(v)) {
    kind = Kind::error;
    return false;
  }
  kind = v.kind;
  return true;
}

bool Pull::skip_content(const Value& opened) {
  std::string_view key;
  if (opened.kind == Kind::array) {
    while (next_element())
      if (!skip()) return false;
  } else if (opened.kind == Kind::object) {
    while (next_member(key))
      if (!skip()) return false;
  }
  return !failed_;
}

// As skip(), and clears `compact` once the value's bytes are not what the writer writes for it: white
// space between its tokens, an escape, a number spelled otherwise, or (keys folded) a repeated key.
bool Pull::skip_checking(bool& compact, Keys keys) {
  const std::size_t at = i_;
  Value v;
  if (!value(v)) return false;
  if (v.begin != at) compact = false;
  switch (v.kind) {
    case Kind::string:
      if (escaped_) compact = false;
      break;
    case Kind::floating:
      if (compact) {
        std::string spelled;
        append_dump_number(spelled, v.float_value);
        if (spelled != std::string_view(s_ + v.begin, v.end - v.begin)) compact = false;
      }
      break;
    case Kind::array:
      for (bool first = true;; first = false) {
        const std::size_t before = i_;
        if (!next_element()) {
          if (failed_) return false;
          if (i_ != before + 1) compact = false;
          break;
        }
        if (i_ != before + (first ? 0 : 1)) compact = false;
        if (!skip_checking(compact, keys)) return false;
      }
      break;
    case Kind::object: {
      // The keys seen so far, for folding: an object of more of them is written anew.
      constexpr std::size_t k_compared = 16;
      std::array<std::string_view, k_compared> seen;
      std::size_t count = 0;
      for (bool first = true;; first = false) {
        const std::size_t before = i_;
        std::string_view key;
        if (!next_member(key)) {
          if (failed_) return false;
          if (i_ != before + 1) compact = false;
          break;
        }
        const std::size_t quote = before + (first ? 0 : 1);
        if (escaped_ || key_end_ != quote + key.size() + 2 || i_ != key_end_ + 1u) compact = false;
        if (compact && keys == Keys::last_wins) {
          for (std::size_t k = 0; k < count && compact; ++k)
            if (detail::same_key(seen[k], key)) compact = false;
          if (count == k_compared)
            compact = false;
          else
            seen[count++] = key;
        }
        if (!skip_checking(compact, keys)) return false;
      }
      break;
    }
    default:
      break;
  }
  return true;
}

namespace {

// Whether the writer spells `value`, the double nearest the positive fraction I.F whose parts are
// `integer` and `fraction` (both digits only, I without a leading zero), as the fraction itself,
// where that can be told without writing it; false leaves it undecided. No two texts of at most 15
// significant digits are as near to one double (doubles stand closer together than such texts), so
// when the fraction has at most 15 and lies within 15/32 of the doubles' spacing of `value` (within
// an eighth of it at a power of two, below which they stand closer), well inside the range that
// the writer's shortest digits are taken from however it rounds, those digits are the
// fraction's own, and the writer lays them out as I.F without a trailing zero, as I.0 for a whole
// number, and as 0.F for a number below one whose first digit stands at most four places down.
bool written_as_its_own_digits(std::string_view integer, std::string_view fraction, double value) {
  if (fraction.back() == '0' && (fraction.size() > 1 || integer == "0")) return false;
  std::size_t significant = 0;
  if (integer != "0") {
    if (integer.size() > 15) return false;
    significant = integer.size() + (fraction == "0" ? 0 : fraction.size());
  } else {
    const std::size_t zeros = fraction.find_first_not_of('0');
    if (zeros > 3) return false;
    significant = fraction.size() - zeros;
  }
  // Zero, and values too small for the spacing below to be a normal double, are left to the writer.
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const auto biased_exponent = static_cast<int>(bits >> 52 & 0x7FF);
  if (significant > 15 || fraction.size() >= 23 || biased_exponent <= 53 || biased_exponent == 0x7FF) return false;
  // The fraction is whole / 10^digits; the remainder of that quotient is exact as a double.
  double whole = 0;
  for (const char c : integer) whole = whole * 10 + (c - '0');
  double scale = 1;
  for (const char c : fraction) {
    whole = whole * 10 + (c - '0');
    scale *= 10;
  }
  if (whole > 9007199254740992.0) return false;
  const double remainder = std::fma(-value, scale, whole);
  // Past a power of two the doubles below stand half as far apart as those above.
  const double spacing = std::bit_cast<double>(static_cast<std::uint64_t>(biased_exponent - 52) << 52);
  const bool power_of_two = (bits & ((std::uint64_t{1} << 52) - 1)) == 0;
  const double margin = power_of_two ? spacing / 8 : spacing * 15 / 32;
  return std::fabs(remainder) <= margin * scale;
}

// The value of the fraction `bytes` as Pull::value reads it, when its digits make it exactly by
// hand (exact_decimal): an integer part without a leading zero, a point, digits, no exponent.
bool exact_fraction(std::string_view bytes, double& value) {
  const bool negative = bytes[0] == '-';
  std::size_t at = negative ? 1 : 0;
  const std::size_t digits_from = at;
  std::uint64_t integer = 0;
  while (at < bytes.size() && digit(bytes[at])) integer = integer * 10 + static_cast<std::uint64_t>(bytes[at++] - '0');
  const std::size_t digits = at - digits_from;
  if (digits == 0 || digits > 16 || (digits > 1 && bytes[digits_from] == '0')) return false;
  if (at == bytes.size() || bytes[at] != '.') return false;
  const std::size_t fraction = ++at;
  while (at < bytes.size() && digit(bytes[at])) ++at;
  if (at == fraction || at != bytes.size()) return false;
  if (!exact_decimal(integer, bytes.data() + fraction, at - fraction, value)) return false;
  if (negative) value = -value;
  return true;
}

// Whether the number `bytes` is spelled as the writer spells it, read from the text where it can be
// done exactly by hand: plainly for an integer not near the ends of its range, and for a fraction by
// its digits (written_as_its_own_digits) or else by its double written again. False for any other
// number, and for bytes that are not one.
bool plainly_compact_number(std::string_view bytes) {
  std::size_t at = bytes[0] == '-' ? 1 : 0;
  const std::size_t digits_from = at;
  while (at < bytes.size() && digit(bytes[at])) ++at;
  const std::size_t digits = at - digits_from;
  if (digits == 0 || (digits > 1 && bytes[digits_from] == '0')) return false;
  if (at == bytes.size()) return digits_from == 0 ? digits <= 19 : digits <= 18 && bytes != "-0";
  double value = 0;
  if (digits > 15 || !exact_fraction(bytes, value)) return false;
  const std::size_t fraction = at + 1;
  if (written_as_its_own_digits(bytes.substr(digits_from, digits), bytes.substr(fraction), std::fabs(value)))
    return true;
  std::string spelled;
  append_dump_number(spelled, value);
  return spelled == bytes;
}

// Past the string whose opening quote is just before `at`, when it is plain text; else null.
const char* pass_compact_string(const char* at, const char* end) {
  bool escaped = false;
  return detail::pass_text<detail::Escapes::none>(at, end, escaped);
}

// Past an object's key and its colon at `at`, when the key is plain text; else null.
const char* pass_compact_key(const char* at, const char* end) {
  if (at == end || *at != '"' || !(at = pass_compact_string(at + 1, end)) || at == end || *at != ':') return nullptr;
  return at + 1;
}

// pass_compact_value, and with `respell` also append_compact_value, which then copies the value to
// `out` with each fraction that exact_fraction reads written as the writer spells it.
template <bool respell>
const char* walk_compact_value(const char* at, const char* end, std::string* out) {
  [[maybe_unused]] const char* copied = at;  // where the bytes not yet appended to `out` start
  bool in_object[detail::k_compact_depth];
  int depth = 0;
  for (;;) {
    // A value starts at `at`.
    if (at == end) return nullptr;
    switch (*at) {
      case '"':
        if (!(at = pass_compact_string(at + 1, end))) return nullptr;
        break;
      case '{':
      case '[': {
        if (depth == detail::k_compact_depth) return nullptr;
        const bool object = *at == '{';
        ++at;
        if (at < end && *at == (object ? '}' : ']')) {
          ++at;
          break;
        }
        in_object[depth++] = object;
        if (object && !(at = pass_compact_key(at, end))) return nullptr;
        continue;
      }
      case 't':
        if (!(at = pass_word(at, end, "true"))) return nullptr;
        break;
      case 'f':
        if (!(at = pass_word(at, end, "false"))) return nullptr;
        break;
      case 'n':
        if (!(at = pass_word(at, end, "null"))) return nullptr;
        break;
      default: {
        const char* const from = at;
        while (at < end && (digit(*at) || *at == '-' || *at == '.' || *at == 'e' || *at == 'E' || *at == '+')) ++at;
        if (at == from) return nullptr;
        const std::string_view bytes(from, static_cast<std::size_t>(at - from));
        if (!plainly_compact_number(bytes)) {
          if constexpr (!respell) {
            return nullptr;
          } else {
            double value;
            if (!exact_fraction(bytes, value)) return nullptr;
            out->append(copied, static_cast<std::size_t>(from - copied));
            append_dump_number(*out, value);
            copied = at;
          }
        }
      }
    }
    // A value ended just before `at`: what follows it in its container.
    for (;;) {
      if (depth == 0) {
        if constexpr (respell) out->append(copied, static_cast<std::size_t>(at - copied));
        return at;
      }
      if (at == end) return nullptr;
      const bool object = in_object[depth - 1];
      if (*at == (object ? '}' : ']')) {
        ++at;
        --depth;
        continue;
      }
      if (*at != ',') return nullptr;
      ++at;
      if (object && !(at = pass_compact_key(at, end))) return nullptr;
      break;
    }
  }
}

}  // namespace

namespace detail {

const char* pass_compact_value(const char* at, const char* end) { return walk_compact_value<false>(at, end, nullptr); }

const char* append_compact_value(const char* at, const char* end, std::string& out) {
  return walk_compact_value<true>(at, end, &out);
}

}  // namespace detail

// The value at the cursor passed over when its bytes plainly are its compact text, while the nesting
// it may take stays within the limit; false, with the cursor where it was, for any other value.
bool Pull::skip_plainly_compact() {
  if (depth_ + detail::k_compact_depth > deepest_) return false;
  const char* const past = detail::pass_compact_value(s_ + i_, s_ + n_);
  if (!past) return false;
  i_ = static_cast<std::size_t>(past - s_);
  first_ = false;
  return true;
}

bool Pull::compact_value(std::string& out, Keys keys) {
  skip_space();
  const std::size_t start = i_;
  if (keys == Keys::keep_repeated) {
    if (!failed_ && skip_plainly_compact()) {
      out.assign(s_ + start, i_ - start);
      return true;
    }
    // Written anew as it is read: the writer's text whether or not the bytes already were it.
    out.clear();
    if (append_compact(out)) return true;
    out.clear();
    return false;
  }
  bool compact = true;
  if (!skip_checking(compact, keys)) return false;
  const std::string_view bytes(s_ + start, i_ - start);
  if (compact) {
    out.assign(bytes);
    return true;
  }
  // Read whole and well-formed just now, so the document holds all of it. A repeated key's later
  // value takes the earlier one's place: the object is gathered first.
  const Document document = parse_partial(bytes, keys);
  Writer w;
  w.value(document.root());
  out = w.take();
  return true;
}

// What json::Writer writes in its compact layout for each token: strings escaped as it escapes
// them, numbers as it spells them, nothing between the tokens.
bool Pull::append_compact(std::string& out) {
  Value v;
  if (!value(v)) return false;
  std::string_view key;
  char digits[24];
  switch (v.kind) {
    case Kind::null:
    case Kind::error:
      out += "null";
      break;
    case Kind::boolean:
      out += v.boolean_value ? "true" : "false";
      break;
    case Kind::unsigned_integer:
      out.append(digits, std::to_chars(digits, digits + sizeof digits, v.unsigned_value).ptr);
      break;
    case Kind::negative_integer:
      out.append(digits, std::to_chars(digits, digits + sizeof digits, v.negative_value).ptr);
      break;
    case Kind::floating:  // always finite: a number too large to be one is refused
      append_dump_number(out, v.float_value);
      break;
    case Kind::string:
      append_quoted(out, v.string());
      break;
    case Kind::array:
      out.push_back('[');
      for (bool first = true; next_element(); first = false) {
        if (!first) out.push_back(',');
        if (!append_compact(out)) return false;
      }
      out.push_back(']');
      break;
    case Kind::object:
      out.push_back('{');
      for (bool first = true; next_member(key); first = false) {
        if (!first) out.push_back(',');
        append_quoted(out, key);
        out.push_back(':');
        if (!append_compact(out)) return false;
      }
      out.push_back('}');
      break;
  }
  return !failed_;
}

}  // namespace morvik::json
