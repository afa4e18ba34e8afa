#pragma once
// Reading what the kit's Node engines print: one strict JSON text into a value whose objects are
// ordered by key (a repeated key keeps its last value), and picking members out by JSON Pointer.

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace morvik::engine {

// The value of `text`, or nothing when it is not exactly one JSON value (white space around it
// allowed; a byte-order mark, trailing text, or nesting of 128 containers or more is refused).
std::optional<nlohmann::json> parse_sorted_json_text(std::string_view text);

// The value the JSON Pointer names in `value` ("" the whole value; "~1" reads "/", "~0" "~";
// array elements by a decimal index without sign or leading zero), or null when it names none.
const nlohmann::json* json_at(const nlohmann::json& value, std::string_view pointer);

}  // namespace morvik::engine
