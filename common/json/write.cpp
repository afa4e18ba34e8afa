#include "common/json/write.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "common/json/value.hpp"
#include "common/text/utf8.hpp"

namespace morvik::json {

namespace {

// Whether any of the 8 bytes in `word` needs escaping: a control character, '"' or '\\'.
bool needs_escape(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  const auto has_zero = [&](std::uint64_t v) { return ((v - ones) & ~v & highs) != 0; };
  const bool below_space = ((word - ones * 0x20) & ~word & highs) != 0;
  return below_space || has_zero(word ^ (ones * '"')) || has_zero(word ^ (ones * '\\'));
}

}  // namespace

void append_escaped(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Long runs without anything to escape (terminal output, file text) are skipped 8 bytes at a time.
    if (i + 8 <= text.size()) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + i, 8);
      if (!needs_escape(word)) {
        i += 7;
        continue;
      }
    }
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 0xF]);
    }
  }
  out.append(text.data() + run, text.size() - run);
}

void append_quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  if (text::is_valid_utf8(text)) {
    append_escaped(out, text);
  } else {
    append_escaped(out, text::lossy_utf8(text));
  }
  out.push_back('"');
}

void append_dump_number(std::string& out, double value) {
  // nlohmann's own number writer, the one its dump() uses.
  char buf[64];
  char* end = nlohmann::detail::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, end);
}

Writer::Writer(Layout layout) : style_{.layout = layout} {}

Writer::Writer(Style style, std::size_t depth) : style_(style), depth_(depth) {}

void Writer::newline_indent(std::size_t depth) {
  out_.push_back('\n');
  out_.append((depth_ + depth) * 2, ' ');
}

bool Writer::quoted(std::string_view text) {
  if (style_.invalid_utf8 == InvalidUtf8::refuse && !text::is_valid_utf8(text)) {
    fail("a text is not valid UTF-8");
    return false;
  }
  append_quoted(out_, text);
  return true;
}

void Writer::fail(std::string reason) {
  if (!failure_) failure_ = std::move(reason);
}

void Writer::before_value() {
  if (open_.empty()) return;
  auto& [count, is_object] = open_.back();
  if (is_object) {
    if (!after_key_) throw std::logic_error("json::Writer: a value inside an object needs a key first");
    after_key_ = false;
    return;
  }
  if (count++ > 0) out_.push_back(',');
  if (style_.layout == Layout::pretty) newline_indent(open_.size());
}

void Writer::key(std::string_view key) {
  if (open_.empty() || !open_.back().second || after_key_) {
    throw std::logic_error("json::Writer: a key outside an object");
  }
  if (open_.back().first++ > 0) out_.push_back(',');
  if (style_.layout == Layout::pretty) newline_indent(open_.size());
  // A key has no null to stand in for it: a refused one is written repaired, the failure kept.
  if (!quoted(key)) append_quoted(out_, key);
  out_ += style_.layout == Layout::pretty ? ": " : ":";
  after_key_ = true;
}

void Writer::null() {
  before_value();
  out_ += "null";
}

void Writer::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void Writer::number(std::uint64_t value) {
  before_value();
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  out_.append(buf, end);
}

void Writer::number(std::int64_t value) {
  before_value();
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  out_.append(buf, end);
}

void Writer::number(double value) {
  before_value();
  if (!std::isfinite(value)) {
    out_ += "null";
    return;
  }
  style_.number_text(out_, value);
}

void Writer::string(std::string_view text) {
  before_value();
  if (!quoted(text)) out_ += "null";
}

void Writer::begin_object() {
  before_value();
  out_.push_back('{');
  open_.emplace_back(0, true);
}

void Writer::end_object() {
  if (open_.empty() || !open_.back().second || after_key_) {
    throw std::logic_error("json::Writer: unbalanced end_object");
  }
  bool had_members = open_.back().first > 0;
  open_.pop_back();
  if (had_members && style_.layout == Layout::pretty) newline_indent(open_.size());
  out_.push_back('}');
}

void Writer::begin_array() {
  before_value();
  out_.push_back('[');
  open_.emplace_back(0, false);
}

void Writer::end_array() {
  if (open_.empty() || open_.back().second) throw std::logic_error("json::Writer: unbalanced end_array");
  bool had_items = open_.back().first > 0;
  open_.pop_back();
  if (had_items && style_.layout == Layout::pretty) newline_indent(open_.size());
  out_.push_back(']');
}

void Writer::value(const Value& v) {
  switch (v.kind) {
    case Kind::null:
    case Kind::error:
      null();
      break;
    case Kind::boolean:
      boolean(v.boolean_value);
      break;
    case Kind::unsigned_integer:
      number(v.unsigned_value);
      break;
    case Kind::negative_integer:
      number(v.negative_value);
      break;
    case Kind::floating:
      number(v.float_value);
      break;
    case Kind::string:
      string(v.string());
      break;
    case Kind::array:
      begin_array();
      for (const Value& e : v.elements()) value(e);
      end_array();
      break;
    case Kind::object:
      begin_object();
      for (const Member& m : v.object_members()) {
        key(m.key);
        value(m.value);
      }
      end_object();
      break;
  }
}

}  // namespace morvik::json
