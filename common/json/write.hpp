#pragma once
// Writing JSON text in the two layouts the stored files use: compact (no spaces at all) and pretty
// (two-space indentation, "key": value, empty containers as [] and {}). By default the bytes are
// those of nlohmann's `dump()` and `dump(2)`, and text that is not valid UTF-8 is repaired lossily
// (U+FFFD per maximal invalid subpart) before it is written. A `Style` changes how a fractional
// number is spelled (JavaScript's JSON.stringify, say) and whether invalid UTF-8 is repaired or
// refused.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvik::json {

struct Value;

enum class Layout : std::uint8_t { compact, pretty };

// Appends the text of a finite double. The writer itself writes null for one that is not finite.
using NumberText = void (*)(std::string& out, double value);

// nlohmann's `dump()` form: the shortest text that reads back as the same double, with ".0" on
// whole values ("2.0"), in plain notation from 1e-4 up to 1e16 and as "1e+16" beyond.
void append_dump_number(std::string& out, double value);

enum class InvalidUtf8 : std::uint8_t {
  repair,  // each maximal invalid subpart becomes U+FFFD
  refuse,  // a string is written as null, and the writer records a failure (see `failure`)
};

struct Style {
  Layout layout = Layout::compact;
  NumberText number_text = append_dump_number;
  InvalidUtf8 invalid_utf8 = InvalidUtf8::repair;
};

// A streaming writer. The caller keeps the calls balanced (every begin has its end, a key before
// each value inside an object); breaking that is a bug and throws std::logic_error.
class Writer {
 public:
  explicit Writer(Layout layout = Layout::compact);
  // `depth` is the level the first value stands at, for a text that will be placed inside another.
  explicit Writer(Style style, std::size_t depth = 0);
  // Writes on after what `out` already holds, so that values standing one after another (a file of
  // lines) are written into one text without each being copied into it.
  explicit Writer(std::string out, Layout layout = Layout::compact);

  void null();
  void boolean(bool value);
  void number(std::uint64_t value);
  void number(std::int64_t value);
  // In the style's number text; a value that is not finite is written as null.
  void number(double value);
  void string(std::string_view text);

  void begin_object();
  void key(std::string_view key);
  void end_object();
  void begin_array();
  void end_array();

  // A parsed value, as it stands (repeated keys included).
  void value(const Value& value);
  // A free value held as nlohmann JSON (defined with the nlohmann conversions, common/json/nlohmann.cpp).
  void value(const nlohmann::ordered_json& value);
  // A value already written as compact text by a writer of the default style, placed as it stands
  // (laid out again under the pretty layout), without reading it again. Text that is not such a
  // value makes a broken text: that is the caller's bug.
  void compact(std::string_view text);

  // Records that the text does not say what the caller handed over (a string refused under
  // `InvalidUtf8::refuse`, a value JSON cannot hold); only the first reason is kept. Writing may go
  // on, but a text with a failure is not to be used.
  void fail(std::string reason);
  const std::optional<std::string>& failure() const { return failure_; }

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void newline_indent(std::size_t depth);
  // Writes `text` as a string literal, repaired when the style says so; false (nothing written)
  // when the style refuses it.
  bool quoted(std::string_view text);

  Style style_;
  std::size_t depth_ = 0;
  std::string out_;
  std::optional<std::string> failure_;
  // One entry per open container: how many values it holds so far; true when it is an object.
  std::vector<std::pair<std::uint32_t, bool>> open_;
  bool after_key_ = false;
};

// Appends `text` as a JSON string literal: quote, backslash and controls escaped (\b \f \n \r \t,
// others as \u00xx), everything else as UTF-8. Invalid UTF-8 is repaired first.
void append_quoted(std::string& out, std::string_view text);

// The inside of such a literal, without the quotes and without any repair: bytes that are not
// valid UTF-8 pass through unchanged. These are also the escapes of JavaScript's JSON.stringify.
void append_escaped(std::string& out, std::string_view text);

}  // namespace morvik::json
