#include "common/json/write.hpp"

#include <algorithm>
#include <array>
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
using detail::plain_bytes_of_pair;

// How a byte that needs a look of its own and is not the start of a character is written.
const detail::AsciiEscape& escape_of(unsigned char c) { return detail::k_ascii_escapes[c]; }

// Whether a byte stops a run of plain bytes, as `plain_bytes_of_chunk` tells of sixteen.
template <bool non_ascii>
bool needs_look(unsigned char c) {
  return c < 0x20 || c == '"' || c == '\\' || (non_ascii && c >= 0x80);
}

// Room kept at the end of the text for one step of the pass: thirty-two bytes copied, then at most
// eight of an escape.
constexpr std::size_t k_step_room = 48;

// The inside of `text`'s literal, as `append_escaped` writes it. With `checked`, the text is
// also checked to be valid UTF-8 on the same pass: false, and `out` as it was, when it is not.
//
// The pass writes straight into the room made at the end of `out`: thirty-two bytes (sixteen near
// the end) are copied at once and the pass moves on past the ones that needed no escape, so a run
// of plain text (terminal output, file text) costs one look and one copy a thirty-two, an escape
// one copy of its eight bytes and a character of several bytes one copy of four. The last few bytes are looked at once,
// padded with spaces: keys and short values are most of what is written. The room grows only for a text with many
// escapes.
template <bool checked>
bool append_escaped_pass(std::string& out, std::string_view text) {
  const std::size_t was = out.size();
  const char* from = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
  bool valid = true;
  std::size_t room = was + n + n / 8 + k_step_room * 2;
  for (;;) {
    const std::size_t written = out.size();
    out.resize_and_overwrite(room, [&](char* start, std::size_t size) {
      char* to = start + written;
      char* const last = start + size - k_step_room;
      // The byte at `i` needs a look: an escape written, or with `checked` a character of several
      // bytes copied once it is found valid. False when it is not.
      const auto special = [&] {
        const auto c = static_cast<unsigned char>(from[i]);
        if (checked && c >= 0x80) {
          const text::CheckedUtf8Char character = text::decode_utf8_checked(text, i);
          if (!character.valid) return false;
          // Four bytes copied whole where the text has them; the room has them always.
          if (i + 4 <= n) {
            std::memcpy(to, from + i, 4);
          } else {
            std::memcpy(to, from + i, character.length);
          }
          to += character.length;
          i += character.length;
          return true;
        }
        const detail::AsciiEscape& e = escape_of(c);
        std::memcpy(to, e.text, sizeof e.text);
        to += e.length;
        ++i;
        return true;
      };
      // Thirty-two bytes a step while they last, then sixteen.
      while (i + 16 <= n && to <= last) {
        unsigned plain;
        if (i + 32 <= n) {
          std::memcpy(to, from + i, 32);
          plain = plain_bytes_of_pair<checked>(from + i);
          to += plain;
          i += plain;
          if (plain == 32) continue;
        } else {
          std::memcpy(to, from + i, 16);
          plain = plain_bytes_of_chunk<checked>(from + i);
          to += plain;
          i += plain;
          if (plain == 16) continue;
        }
        // Bytes that need a look often come together (a line's \r\n, the characters of a word
        // in another script): the next one is taken on without a look at sixteen bytes.
        do {
          if (!special()) {
            valid = false;
            return static_cast<std::size_t>(to - start);
          }
        } while (i < n && to <= last && needs_look<checked>(static_cast<unsigned char>(from[i])));
      }
      while (i < n && i + 16 > n && to <= last) {
        const std::size_t left = n - i;
        char padded[16];
        std::memset(padded, ' ', sizeof padded);
        std::memcpy(padded, from + i, left);
        std::memcpy(to, padded, sizeof padded);
        const unsigned plain = std::min<unsigned>(plain_bytes_of_chunk<checked>(padded), static_cast<unsigned>(left));
        to += plain;
        i += plain;
        if (i < n && !special()) {
          valid = false;
          break;
        }
      }
      return static_cast<std::size_t>(to - start);
    });
    if (!valid) {
      out.resize(was);
      return false;
    }
    if (i == n) return true;
    room = out.size() * 2 + k_step_room * 2;
  }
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
