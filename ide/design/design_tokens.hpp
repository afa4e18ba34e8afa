#pragma once
// A project's design tokens: `design/tokens.json` (groups of tokens, each an object with "$value"
// and optional "$type" and "$description", the Design Tokens Community Group's format), read into a
// list; the stylesheet `design/tokens.css` made from it, one custom property per token on :root;
// whether a stylesheet on disk is in step; and changing one token's value in the file's text with
// every other byte kept.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fwd.hpp"

namespace morvik::json {
struct Value;
}

namespace morvik::ide {

struct DesignToken {
  std::string name;  // its path of keys joined by "."
  std::string var;   // the custom property, "--color-brand"
  std::optional<std::string> kind;
  std::string css;
  std::optional<std::string> description;
};
const json::Record<DesignToken>& json_codec(json::Tag<DesignToken>);

// The tokens of a tokens file's text, in the file's order, or the sentence: "design/tokens.json is
// not valid JSON: …", "design/tokens.json must hold an object of token groups." or "{name}'s value
// cannot be written as CSS: {value}".
std::expected<std::vector<DesignToken>, std::string> parse_tokens(std::string_view text);

// "--" and the keys, each with every character outside [A-Za-z0-9_-] made one "-", joined by "-".
std::string token_variable_name(const std::vector<std::string>& path);

// The CSS of a token's "$value" of the type `type`, or none when it cannot be written as CSS.
std::optional<std::string> token_css_value(const json::Value& value, const std::optional<std::string>& type);

// The stylesheet of `tokens` as the repository `provider` gives them.
std::string tokens_stylesheet(const std::vector<DesignToken>& tokens, std::string_view provider);

// "in-step", "out-of-step" or "missing": design/tokens.css under `folder` against `css`, its CR LF
// pairs read as LF.
std::string tokens_css_state(const std::filesystem::path& folder, std::string_view css);

// Writes design/tokens.css under `folder` unless it is in step; answers whether it wrote.
std::expected<bool, std::string> write_tokens_css(const std::filesystem::path& folder, std::string_view css);

// Where one JSON value lies in a text: the offset of its first byte and the offset just after it.
struct JsonRange {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The range of the last value of `text` at `path` (object keys, and list indexes in decimal), none
// when no value has that path. It walks the text as JSON is written without checking plain values
// or anything after the top value, so that a file the reader would refuse elsewhere can still be
// edited here; the whole new text is checked afterwards. Sentences, positions counted from 0: "the
// text ends early", "expected ':' at byte N", "expected ',' or '}' at byte N", "expected ',' or ']'
// at byte N", "expected a string at byte N", "a string is not closed", the UTF-8 faults of a string
// ("invalid utf-8 sequence of N bytes from index I", "incomplete utf-8 byte sequence from index I",
// counted from its opening quote) and the reader's own sentence for an escape it cannot decode.
std::expected<std::optional<JsonRange>, std::string> locate_json_value(std::string_view text,
                                                                       const std::vector<std::string>& path);

// The tokens file's text with the value of the token `name` made `value` (of the old value's kind:
// a string, a number, a colour given as #rrggbb, a number and a unit), every other byte kept. The
// last value at the token's path changes when the path stands twice.
std::expected<std::string, std::string> set_token_value(std::string_view text, std::string_view name,
                                                        std::string_view value);

}  // namespace morvik::ide
