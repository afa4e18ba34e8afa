#pragma once
// A pull reader of JSON text: its caller asks for the next value, element or member as it walks the
// text, and nothing is built that the caller does not ask for. This is the toolkit's one JSON
// grammar: the Document parser (value.hpp) is its client, so both take the same texts and refuse the
// others with the same sentences at the same offsets, under the same nesting limit.
//
// Errors stick: once a step fails, `failed()` holds, `error()` is the reader's sentence and
// `error_offset()` the byte it refers to, and every later step fails too.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "common/json/chunk_scan.hpp"
#include "common/json/value.hpp"

namespace morvik::json {

namespace detail {

// Whether two keys are the same. Keys are short and mostly differ in length or early on, so they are
// compared byte by byte rather than through a call for each pair.
inline bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const std::size_t head = a.size() < 16 ? a.size() : 16;
  for (std::size_t i = 0; i < head; ++i)
    if (a[i] != b[i]) return false;
  return a.size() == head || std::memcmp(a.data() + head, b.data() + head, a.size() - head) == 0;
}

// Passes over the value that starts at `at` when it plainly is one, in one walk over its bytes: strings
// whose escapes are the simple ones or \u escapes of characters outside the surrogates, integers of at
// most nineteen digits and fractions without an exponent, nesting of at most 64 levels and fewer than
// `room`, white space anywhere between tokens. Answers the byte just past it, its kind in `kind` (a
// number's as Pull::value gives it); null for any other value, and for bytes that are not one.
const char* pass_plain_value(const char* at, const char* end, int room, Kind& kind);

// Which escapes a string passed over by pass_text may hold: none, the short ones (\" \\ \/ \b \f \n
// \r \t), or those and the \u escapes of characters outside the surrogates.
enum class Escapes { none, short_ones, all };

// Past the string whose opening quote is just before `at`, when it holds no control character, is
// UTF-8 and holds only the escapes `allowed`; else null. `escaped` is set when it holds one.
template <Escapes allowed>
const char* pass_text(const char* at, const char* end, bool& escaped);

// The most nesting pass_compact_value takes.
inline constexpr int k_compact_depth = 32;

// Passes over the value that starts at `at` when its bytes plainly are the compact text json::Writer
// writes for it: no white space, no escape, integers not near the ends of their range, fractions
// spelled as the writer spells them, nesting of at most k_compact_depth, repeated keys as they
// stand. Answers the byte just past it; null for any other value, and for bytes that are not one.
const char* pass_compact_value(const char* at, const char* end);
// The same, and also taking a fraction spelled otherwise than the writer spells it (as 0.50 for
// 0.5) when its digits give its value exactly: appends the value's compact text to `out` (all of
// its bytes as they stand, those fractions written anew). On failure `out` holds a part of it.
const char* append_compact_value(const char* at, const char* end, std::string& out);

}  // namespace detail

class Pull {
 public:
  // A text of 4 GiB or more is refused at once, and arrays and objects nested more than `deepest`
  // levels where they open. The text must outlive the reader.
  explicit Pull(std::string_view text, int deepest = k_max_depth);
  ~Pull();
  Pull(const Pull&) = delete;
  Pull& operator=(const Pull&) = delete;

  // The next value: a scalar read whole, or the opening bracket of an array or object, whose content
  // is then read with next_element or next_member until they answer false. `out` gets the kind, the
  // offset of the first byte (`begin`), and for a scalar its payload and `end`. A string is a view of
  // the text when it holds no escape (see escaped()), else of a buffer of the reader's own that the
  // next string value reuses. On failure `out.kind` is Kind::error, except for a container refused
  // for its depth, which keeps its kind with `incomplete` set.
  bool value(Value& out) {
    if (failed_) [[unlikely]]
      return stuck(out);
    skip_space();
    out.begin = out.end = static_cast<std::uint32_t>(i_);
    out.kind = Kind::error;
    out.incomplete = false;
    if (i_ == n_) return peek_error(k_eof_value);
    switch (s_[i_]) {
      case '"': {
        ++i_;
        std::string_view text;
        if (!scan_string_quickly(text, value_scratch_)) return false;
        out.kind = Kind::string;
        out.string_data = text.data();
        out.size = static_cast<std::uint32_t>(text.size());
        break;
      }
      case '{':
        return open(out, Kind::object);
      case '[':
        return open(out, Kind::array);
      case 'n':
        if (!ident("null")) return false;
        out.kind = Kind::null;
        break;
      case 't':
        if (!ident("true")) return false;
        out.kind = Kind::boolean;
        out.boolean_value = true;
        break;
      case 'f':
        if (!ident("false")) return false;
        out.kind = Kind::boolean;
        out.boolean_value = false;
        break;
      default:
        if (s_[i_] != '-' && (s_[i_] < '0' || s_[i_] > '9')) return peek_error(k_expected_value);
        if (!scan_number(out)) return false;
    }
    out.end = static_cast<std::uint32_t>(i_);
    return true;
  }

  // In an array: true when an element follows (read it with value(), skip() or compact_value()),
  // false at the closing bracket, which is consumed, or on a syntax error.
  bool next_element() {
    if (failed_) [[unlikely]]
      return false;
    skip_space();
    if (i_ == n_) return peek_error(k_eof_list);
    if (s_[i_] == ']') {
      ++i_;
      close();
      return false;
    }
    if (!first_) {
      if (s_[i_] != ',') return peek_error(k_expected_list_comma);
      ++i_;
      skip_space();
      if (i_ < n_ && s_[i_] == ']') return peek_error(k_trailing_comma);
    }
    first_ = false;
    return true;
  }

  // In an object: true when a member follows, its key in `key` and the colon consumed (read its value
  // next); false at the closing brace, which is consumed, or on a syntax error. The key is a view of
  // the text, or of a buffer of the reader's own that the next key reuses.
  bool next_member(std::string_view& key) {
    key_end_ = 0;
    if (failed_) [[unlikely]]
      return false;
    skip_space();
    if (i_ == n_) return peek_error(k_eof_object);
    if (s_[i_] == '}') {
      ++i_;
      close();
      return false;
    }
    if (!first_) {
      if (s_[i_] != ',') return peek_error(k_expected_object_comma);
      ++i_;
      skip_space();
    }
    first_ = false;
    if (i_ == n_) return peek_error(k_eof_value);
    if (s_[i_] != '"') return peek_error(s_[i_] == '}' ? k_trailing_comma : k_key_must_be_string);
    ++i_;
    if (!scan_string_quickly(key, key_scratch_)) return false;
    key_end_ = static_cast<std::uint32_t>(i_);
    skip_space();
    if (i_ == n_ || s_[i_] != ':') return peek_error(i_ == n_ ? k_eof_object : k_expected_colon);
    ++i_;
    return true;
  }

  // Reads the value that follows whole, checking it as value() would, and keeps none of it: its
  // strings are passed over, not copied.
  bool skip() {
    Kind kind;
    return skip(kind);
  }
  // The same, telling the value's kind (a number's as value() tells it; Kind::error on failure).
  bool skip(Kind& kind);
  // Passes over the content of `opened`, the value value() read last, when it is an array or an
  // object (nothing for a scalar), up to and with its closer.
  bool skip_content(const Value& opened);
  // Reads the value that follows whole and gives its compact text as json::Writer writes it: the
  // bytes of the text when they already are that text, else the value written anew (a repeated key
  // kept or folded as `keys` says).
  bool compact_value(std::string& out, Keys keys);
  // After the root value: true when only white space follows ("trailing characters" otherwise).
  bool finish() {
    if (failed_) return false;
    skip_space();
    if (i_ < n_) return peek_error(k_trailing_characters);
    return true;
  }

  bool failed() const { return failed_; }
  // The reader's sentence for what stopped it (empty while nothing did), and the offset it refers to.
  const char* error() const { return error_; }
  std::uint32_t error_offset() const { return error_offset_; }
  // Where the reader stands: just past what it consumed.
  std::uint32_t offset() const { return static_cast<std::uint32_t>(i_); }
  // Just past the closing quote of the key next_member read last; 0 when it failed before reading one.
  std::uint32_t key_end() const { return key_end_; }
  // Whether the string or key read last held an escape (and so is a view of the reader's buffer).
  bool escaped() const { return escaped_; }
  std::string_view text() const { return {s_, n_}; }

 private:
  static constexpr const char* k_eof_value = "EOF while parsing a value";
  static constexpr const char* k_eof_list = "EOF while parsing a list";
  static constexpr const char* k_eof_object = "EOF while parsing an object";
  static constexpr const char* k_expected_colon = "expected `:`";
  static constexpr const char* k_expected_list_comma = "expected `,` or `]`";
  static constexpr const char* k_expected_object_comma = "expected `,` or `}`";
  static constexpr const char* k_expected_value = "expected value";
  static constexpr const char* k_key_must_be_string = "key must be a string";
  static constexpr const char* k_trailing_comma = "trailing comma";
  static constexpr const char* k_trailing_characters = "trailing characters";
  static constexpr const char* k_recursion_limit = "recursion limit exceeded";

  bool fail(const char* message, std::size_t offset) {
    failed_ = true;
    error_ = message;
    error_offset_ = static_cast<std::uint32_t>(offset);
    return false;
  }
  // An error about the byte at the cursor, which has not been consumed.
  bool peek_error(const char* message) { return fail(message, i_ + 1 < n_ ? i_ + 1 : n_); }
  // An error about what was consumed last.
  bool error(const char* message) { return fail(message, i_); }
  bool stuck(Value& out) {
    out.kind = Kind::error;
    out.begin = out.end = static_cast<std::uint32_t>(i_);
    return false;
  }

  // Most tokens follow the one before without space: a byte above the space ends the look here.
  void skip_space() {
    if (i_<n_&& static_cast<unsigned char>(s_[i_])> ' ') return;
    skip_space_run();
  }
  void skip_space_run();

  // After the opening quote, as scan_string: a string of plain ASCII whose closing quote stands in
  // the next sixteen bytes (most keys and many texts) is read here, any other by scan_string.
  bool scan_string_quickly(std::string_view& out, std::string& scratch) {
    if (n_ - i_ >= 16) {
      const unsigned plain = detail::plain_bytes_of_chunk<true>(s_ + i_);
      if (plain < 16 && s_[i_ + plain] == '"') {
        escaped_ = false;
        out = std::string_view(s_ + i_, plain);
        i_ += plain + 1;
        return true;
      }
    }
    return scan_string(out, scratch);
  }

  // Takes one nesting level and the bracket; fails at the limit without consuming the bracket.
  bool open(Value& out, Kind kind) {
    out.kind = kind;
    out.size = 0;
    out.items = nullptr;
    if (depth_ >= deepest_) {
      out.incomplete = true;
      return peek_error(k_recursion_limit);
    }
    ++depth_;
    ++i_;
    first_ = true;
    return true;
  }
  // The container's closer was consumed: the one around it has had an element (this one).
  void close() {
    --depth_;
    first_ = false;
  }

  // `word` from the cursor on, its first byte known to be there.
  bool ident(const char* word);
  // After the opening quote; the result views the text, or `scratch` when it held escapes.
  bool scan_string(std::string_view& out, std::string& scratch);
  bool scan_escape(std::string& scratch);
  bool scan_unicode_escape(std::string& scratch);
  bool hex_escape(std::uint32_t& out);
  bool scan_number(Value& out);
  bool overflows(std::size_t start) const;
  bool skip_checking(bool& compact, Keys keys);
  bool skip_plainly_compact();
  // Reads the value that follows whole and appends its compact text to `out`, members in text
  // order, repeated keys kept.
  bool append_compact(std::string& out);
  void borrow(std::string& scratch);

  static constexpr unsigned k_value_buffer = 1;
  static constexpr unsigned k_key_buffer = 2;

  const char* s_;
  std::size_t n_;
  std::size_t i_ = 0;
  int depth_ = 0;
  int deepest_;
  bool first_ = false;
  bool escaped_ = false;
  bool failed_ = false;
  const char* error_ = "";
  std::uint32_t error_offset_ = 0;
  std::uint32_t key_end_ = 0;
  unsigned borrowed_ = 0;  // the thread's buffers taken for the two below
  std::string value_scratch_;
  std::string key_scratch_;
};

}  // namespace morvik::json
