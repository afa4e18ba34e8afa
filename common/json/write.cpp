#include "common/json/write.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "common/json/chunk_scan.hpp"
#include "common/json/value.hpp"
#include "common/text/utf8.hpp"

namespace morvik::json {

namespace {

using detail::plain_bytes_of_chunk;

// The same look at the last `count` (< 16) bytes of a text: keys and short values are most of
// what is written, and one look at them, padded with spaces, spares a look at each byte.
template <bool non_ascii>
unsigned plain_bytes_of_tail(const char* at, std::size_t count) {
  char padded[16];
  std::memset(padded, ' ', sizeof padded);
  std::memcpy(padded, at, count);
  return std::min<unsigned>(plain_bytes_of_chunk<non_ascii>(padded), static_cast<unsigned>(count));
}

void append_escape(std::string& out, unsigned char c) {
  static constexpr char hex[] = "0123456789abcdef";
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

// The inside of `text`'s literal, as `append_escaped` writes it. With `checked`, the text is
// also checked to be valid UTF-8 on the same pass: false, and `out` as it was, when it is not.
template <bool checked>
bool append_escaped_pass(std::string& out, std::string_view text) {
  const std::size_t was = out.size();
  const char* bytes = text.data();
  std::size_t run = 0;  // where the bytes not yet copied start
  for (std::size_t i = 0; i < text.size();) {
    // Runs without anything to look at (terminal output, file text) are passed over 16 bytes at a
    // time, up to the first byte that needs a look.
    const std::size_t left = text.size() - i;
    const unsigned plain =
        left >= 16 ? plain_bytes_of_chunk<checked>(bytes + i) : plain_bytes_of_tail<checked>(bytes + i, left);
    i += plain;
    if (plain == 16) continue;
    if (i == text.size()) break;
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (checked && c >= 0x80) {
      const text::CheckedUtf8Char character = text::decode_utf8_checked(text, i);
      if (!character.valid) {
        out.resize(was);
        return false;
      }
      i += character.length;
      continue;
    }
    out.append(bytes + run, i - run);
    append_escape(out, c);
    run = ++i;
  }
  out.append(bytes + run, text.size() - run);
  return true;
}

}  // namespace

void append_escaped(std::string& out, std::string_view text) { append_escaped_pass<false>(out, text); }

void append_quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  if (!append_escaped_pass<true>(out, text)) append_escaped(out, text::lossy_utf8(text));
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

Writer::Writer(std::string out, Layout layout) : style_{.layout = layout}, out_(std::move(out)) {}

void Writer::newline_indent(std::size_t depth) {
  out_.push_back('\n');
  out_.append((depth_ + depth) * 2, ' ');
}

bool Writer::quoted(std::string_view text) {
  out_.push_back('"');
  if (!append_escaped_pass<true>(out_, text)) {
    if (style_.invalid_utf8 == InvalidUtf8::refuse) {
      out_.pop_back();
      fail("a text is not valid UTF-8");
      return false;
    }
    append_escaped(out_, text::lossy_utf8(text));
  }
  out_.push_back('"');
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

void Writer::compact(std::string_view text) {
  before_value();
  if (style_.layout == Layout::compact) {
    out_ += text;
    return;
  }
  // The compact text holds no white space outside its strings: each structural byte says where a
  // line break and indentation go.
  std::size_t depth = open_.size();
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      out_.push_back(c);
      if (c == '\\' && i + 1 < text.size()) {
        out_.push_back(text[++i]);
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        out_.push_back(c);
        break;
      case '{':
      case '[':
        out_.push_back(c);
        if (i + 1 < text.size() && (text[i + 1] == '}' || text[i + 1] == ']')) {
          out_.push_back(text[++i]);
        } else {
          newline_indent(++depth);
        }
        break;
      case '}':
      case ']':
        newline_indent(--depth);
        out_.push_back(c);
        break;
      case ',':
        out_.push_back(c);
        newline_indent(depth);
        break;
      case ':':
        out_ += ": ";
        break;
      default:
        out_.push_back(c);
    }
  }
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
