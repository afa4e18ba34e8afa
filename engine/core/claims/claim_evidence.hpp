#pragma once
// Reading the evidence a caller hands to the claim gate. Evidence is the engine's general JSON value
// (objects in sorted key order); a path is a dotted list of member names and array indexes
// ("installIntegrity.state", "reach.via.0", "reach.via.length").

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvik::engine {

// The value that `path` reaches from `value`: each segment names an object member, or an array
// element by decimal index (an optional leading "+", leading zeros accepted, below the length).
// Nothing when any step finds nothing.
const nlohmann::json* evidence_walk(const nlohmann::json& value, std::string_view path);

// A copy of the value `path` reaches; when nothing is reached and the path ends in "length" after
// a path that reaches an array, that array's length. Nothing means absent, which differs from null.
std::optional<nlohmann::json> read_evidence(const nlohmann::json& evidence, std::string_view path);

// False for absent, null, a text that is empty after a JavaScript trim and an empty array; true for
// anything else: numbers (0 too), booleans (false too), non-empty arrays and objects are answers.
bool evidence_present(const nlohmann::json& evidence, std::string_view path);

// A value as a withheld bracket names it: an array as "3 items" ("1 item"), a number in plain
// decimal without an exponent, anything else as its compact JSON text.
std::string describe_extent(const nlohmann::json& value);

// The elements in first-seen order without repeats: numbers repeat by numeric value, texts,
// booleans and null by equal value; an array or object element is never a repeat of anything.
std::vector<nlohmann::json> distinct_members(const nlohmann::json& array);

// True when two extents describe the same set: arrays as sets of distinct members, numbers by
// value, texts, booleans and null by equal value; an object is never the same as anything.
bool same_extent(const nlohmann::json& expected, const nlohmann::json& observed);

// The compact text JSON.stringify gives for a general value (keys in their stored sorted order).
std::string js_compact_text(const nlohmann::json& value);

}  // namespace morvik::engine
