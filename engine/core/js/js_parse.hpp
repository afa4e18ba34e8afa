#pragma once
// Reading JSON text into the engine's ordered JSON value the way JSON.parse reads it: objects in
// JavaScript property order, a repeated key keeping its first place and its last value.

#include <optional>
#include <string_view>

namespace morvik::json {
struct Value;
}
#include "engine/core/js/js_value.hpp"

namespace morvik::engine {

// The value of a JSON text (white space around it allowed), or nothing when it does not parse.
std::optional<JsValue> js_parse(std::string_view text);

// Whether some object anywhere in `value` names one key twice.
bool has_repeated_keys(const json::Value& value);

// A parsed JSON value as an ordered JSON value.
JsValue js_value_of(const json::Value& value);

}  // namespace morvik::engine
