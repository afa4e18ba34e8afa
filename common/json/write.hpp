#pragma once
// Writing JSON text in the two layouts the stored files use: compact (no spaces at all) and pretty
// (two-space indentation, "key": value, empty containers as [] and {}). The bytes are those of
// nlohmann's `dump()` and `dump(2)`. Writing never fails: text that is not valid UTF-8 is repaired
// lossily (U+FFFD per maximal invalid subpart) before it is written.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace morvik::json {

struct Value;

enum class Layout : std::uint8_t { compact, pretty };

// A streaming writer. The caller keeps the calls balanced (every begin has its end, a key before
// each value inside an object); breaking that is a bug and throws std::logic_error.
class Writer {
 public:
  explicit Writer(Layout layout = Layout::compact);

  void null();
  void boolean(bool value);
  void number(std::uint64_t value);
  void number(std::int64_t value);
  // Shortest text that reads back as the same double, with ".0" on whole values ("2.0"); a value
  // that is not finite is written as null.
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

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void newline_indent(std::size_t depth);

  Layout layout_;
  std::string out_;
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
