/*
 * Turns a tool call into a one-line label and judges whether a tool's result reports a failure.
 * Both jobs first reduce a JSON value to plain text, through detail_of for a call's input and
 * result_text for a result. The label's text then goes through squeeze_to_line, while the result's
 * text is tested for a leading exit code. No state is kept between calls.
 */
#include "ide/terminal/tool_call_summary.hpp"

#include <array>
#include <charconv>
#include <cstdint>

#include "common/json/value.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"

namespace morvik::ide {

namespace {

// Array elements that are not strings are skipped, so ["git","status",3] gives "git status".
std::string detail_of(const json::Value& v) {
  if (v.is_string()) return std::string(v.string());
  std::string joined;
  for (const json::Value& e : v.elements()) {
    if (!e.is_string()) continue;
    if (!joined.empty()) joined.push_back(' ');
    joined.append(e.string());
  }
  return joined;
}

std::string result_text(const json::Value& content) {
  if (content.is_string()) return std::string(content.string());
  std::string text;
  if (!content.is_array()) return text;
  bool first = true;
  for (const json::Value& part : content.elements()) {
    const json::Value* words = part.is_object() ? part.find("text") : nullptr;
    if (!words || !words->is_string()) continue;
    // The flag, not text.empty(), decides on the separator, so the parts "" and "a" give "\na".
    if (!first) text.push_back('\n');
    text.append(words->string());
    first = false;
  }
  return text;
}

}  // namespace

// Counts decoded characters, not bytes, so a multi-byte character is never cut in half.
std::string squeeze_to_line(std::string_view text) {
  std::string out;
  std::size_t characters = 0;
  std::size_t i = 0;
  bool pending_space = false;
  while (i < text.size()) {
    const auto c = text::decode_utf8_at(text, i);
    if (text::is_white_space(c.value)) {
      // White space is only remembered here and written before the next word, which drops it at
      // both ends of the text.
      pending_space = !out.empty();
    } else {
      if (pending_space) {
        // The joining space counts towards the 140 as well.
        if (++characters > 140) return out + "…";
        out.push_back(' ');
      }
      pending_space = false;
      if (++characters > 140) return out + "…";
      out.append(text.substr(i, c.length));
    }
    i += c.length;
  }
  return out;
}

std::string tool_call_summary(std::string_view name, const json::Value* input) {
  static constexpr std::array<std::string_view, 8> keys = {"file_path", "path", "command", "cmd",
                                                           "pattern",   "url",  "query",   "description"};
  if (input && input->is_object()) {
    for (std::string_view key : keys) {
      const json::Value* v = input->find(key);
      if (!v || !(v->is_string() || v->is_array())) continue;
      const std::string line = squeeze_to_line(detail_of(*v));
      // A blank detail ends the search: a later key is not tried in its place.
      if (line.empty()) return std::string(name);
      return std::string(name) + " · " + line;
    }
  }
  return std::string(name);
}

bool tool_result_failed(const json::Value& item) {
  if (!item.is_object()) return false;
  // Only a true flag decides; a false one still lets the exit code in the content count.
  if (const json::Value* e = item.find("is_error"); e && e->kind == json::Kind::boolean && e->boolean_value)
    return true;
  const json::Value* content = item.find("content");
  if (!content) return false;
  const std::string text = result_text(*content);
  std::string_view rest = text::trim_white_space_start(text);
  static constexpr std::string_view prefix = "Exit code ";
  if (!rest.starts_with(prefix)) return false;
  rest.remove_prefix(prefix.size());
  // The run of digits as a signed 64-bit number; a run too long for one counts as no failure.
  std::size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  std::int64_t code = 0;
  // Parsing stops after the digits, so "Exit code 2\nmore" gives 2 and counts as a failure.
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + digits, code);
  return digits > 0 && error == std::errc() && code != 0;
}

}  // namespace morvik::ide
