/*
 * Builds indented JSON in the caller's string, using a stack of open containers. Each value first
 * passes through before_value, which places commas and lines in arrays; in objects key does this,
 * so it must precede every member's value. Closing a container pops its level. Misplaced keys and
 * surplus closes throw, while bad text is only recorded as a failure.
 */
#include "engine/core/json_layout.hpp"

#include <charconv>
#include <stdexcept>

#include "common/text/utf8.hpp"
#include "engine/core/js_text.hpp"

namespace morvik::engine {

void JsonLayout::new_line() {
  out_.push_back('\n');
  out_.append(levels_.size() * 2, ' ');
}

// Inside an array every element starts a line of its own; inside an object `key` already did.
void JsonLayout::before_value() {
  if (levels_.empty() || !levels_.back().is_array) return;
  Level& level = levels_.back();
  if (!level.empty) out_.push_back(',');
  level.empty = false;
  new_line();
}

void JsonLayout::key(std::string_view name) {
  if (levels_.empty() || levels_.back().is_array) throw std::logic_error("JSON key outside an object");
  Level& level = levels_.back();
  if (!level.empty) out_.push_back(',');
  level.empty = false;
  new_line();
  push_json_string(out_, name);
  out_ += ": ";
}

void JsonLayout::begin_object() {
  // This must run before the push, while the top level is still the parent that needs the comma.
  before_value();
  out_.push_back('{');
  levels_.push_back({.is_array = false});
}

void JsonLayout::begin_array() {
  before_value();
  out_.push_back('[');
  levels_.push_back({.is_array = true});
}

void JsonLayout::close(char bracket) {
  if (levels_.empty()) throw std::logic_error("JSON container closed twice");
  const bool empty = levels_.back().empty;
  levels_.pop_back();
  // The level is already popped, so the bracket lines up with the line that opened the container.
  if (!empty) new_line();
  out_.push_back(bracket);
}

void JsonLayout::end_object() { close('}'); }
void JsonLayout::end_array() { close(']'); }

void JsonLayout::string(std::string_view value) {
  before_value();
  if (!text::is_valid_utf8(value)) {
    // The comma and indent are already out, so null keeps the layout well formed.
    fail("a text is not valid UTF-8");
    out_ += "null";
    return;
  }
  push_json_string(out_, value);
}

void JsonLayout::null() {
  before_value();
  out_ += "null";
}

void JsonLayout::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void JsonLayout::number(std::uint64_t value) {
  before_value();
  char buf[24];
  out_.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

void JsonLayout::number(std::int64_t value) {
  before_value();
  // The longest value, a sign and 19 digits, fits in 24 characters.
  char buf[24];
  out_.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

void JsonLayout::number_text(std::string_view text) {
  before_value();
  out_ += text;
}

void JsonLayout::fail(std::string reason) {
  if (!failure_) failure_ = std::move(reason);
}

}  // namespace morvik::engine
