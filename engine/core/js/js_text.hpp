#pragma once
// Text exactly as JavaScript treats it: JSON.stringify's number and string literals, the white-space
// set of `\s` and String.prototype.trim, and string order by UTF-16 code units. The Node engine of
// the kit relies on these, and the engine must produce the same bytes.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace morvik::engine {

// A number's text held in place: it is at most 25 bytes, so making one allocates nothing.
class JsNumberText {
 public:
  std::string_view view() const { return {bytes_, size_}; }
  operator std::string() const { return std::string(view()); }
  friend bool operator==(const JsNumberText& a, std::string_view b) { return a.view() == b; }

 private:
  friend JsNumberText js_number_text(double value);
  char bytes_[48];  // room for the layout's moves as well as the text
  std::uint8_t size_ = 0;
};

// `value` as JSON.stringify writes a number: "0" for either zero, "null" when not finite, otherwise
// the shortest round-trip digits laid out as JavaScript does ("2", "0.1", "1e+21", "1e-7").
JsNumberText js_number_text(double value);

// Appends `js_number_text(value)` to `out` without a temporary text.
void push_js_number(std::string& out, double value);

// Appends `text` to `out` as a JSON string literal the way JSON.stringify quotes it: \b \t \n \f \r,
// \" and \\ escaped, other controls below U+0020 as \u00xx, everything else (U+007F, U+2028) as is.
void push_json_string(std::string& out, std::string_view text);

// True for the characters JavaScript's `\s` and trim() treat as white space: U+0009–U+000D, U+0020,
// U+00A0, U+1680, U+2000–U+200A, U+2028, U+2029, U+202F, U+205F, U+3000 and U+FEFF.
bool is_js_whitespace(char32_t c);

// One forward step of a scan over `text` from byte `at`: the next character's byte span, `match`
// when it is JavaScript white space, `reject` when it is not, `done` at the end. Bytes that are not
// valid UTF-8 are one rejected character per maximal invalid subpart.
enum class ScanStepKind { match, reject, done };
struct ScanStep {
  ScanStepKind kind = ScanStepKind::done;
  std::size_t begin = 0;
  std::size_t end = 0;
};
ScanStep split_js_whitespace_step(std::string_view text, std::size_t at);

// Walks backward from the end of `text` over JavaScript white space and gives the byte span
// [begin, end) of the last character that is not white space, or nothing when all of it is.
struct ByteSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
};
std::optional<ByteSpan> trim_end_js(std::string_view text);

// String.prototype.trim, trimStart and trimEnd, as views into `text`.
std::string_view js_trim(std::string_view text);
std::string_view js_trim_start(std::string_view text);
std::string_view js_trim_end(std::string_view text);

// Orders two texts as JavaScript compares strings: by UTF-16 code units, so a character above U+FFFF
// (a surrogate pair) sorts before U+E000–U+FFFF. Invalid UTF-8 is read as U+FFFD.
std::strong_ordering js_string_cmp(std::string_view a, std::string_view b);

// True when the file name of `a` sorts before that of `b` by `js_string_cmp`, each name read as text
// with invalid sequences replaced by U+FFFD: the order in which the Node engine sorts a listing.
bool js_name_less(const std::filesystem::path& a, const std::filesystem::path& b);

// The length of `text` in UTF-16 code units (invalid UTF-8 counts as U+FFFD).
std::size_t utf16_length(std::string_view text);

}  // namespace morvik::engine
