#pragma once
// Reading JSON text into the engine's ordered JSON value the way JSON.parse reads it: objects in
// JavaScript property order, a repeated key keeping its first place and its last value.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvik::json {
struct Value;
}
#include "engine/core/js/js_value.hpp"

namespace morvik::engine {

// The value of a JSON text (white space around it allowed), or nothing when it does not parse.
std::optional<JsValue> js_parse(std::string_view text);

// Whether some object anywhere in `value` names one key twice.
bool has_repeated_keys(const json::Value& value);
// Every re-declaration of a key in `value`, in text order, each described as the key written as a
// JSON string followed by " at the top level" or " inside " and the enclosing key as a JSON string.
std::vector<std::string> repeated_key_rows(const json::Value& value);
// "{rows[0]}, {rows[1]}, …" with at most `shown` rows, then ", and N more" for the rest.
std::string list_with_more(const std::vector<std::string>& rows, std::size_t shown);

// A parsed JSON value as an ordered JSON value.
JsValue js_value_of(const json::Value& value);

}  // namespace morvik::engine
