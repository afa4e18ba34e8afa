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
// One key declared again in one object of a JSON text: the object's label ("the top level"; the key
// whose value it is, wrapped in double quotes; "a nested object"; or "a list") and the decoded key.
struct DuplicateKey {
  std::string scope;
  std::string key;
};
// Every re-declaration of a key in `text` (meant for text that parsed), in file order, found by a
// lexical scan of its brackets and strings. An object or list is labelled by the last key met before
// it, which a closed object inside a list does not clear: in [{"x": 1}, {"k": 1, "k": 2}] the second
// object is labelled "x". Leading byte-order marks are skipped.
std::vector<DuplicateKey> find_duplicate_json_keys(std::string_view text);
// The key written as a JSON string, then " at the top level" or " inside " and the row's scope.
std::string describe_duplicate_key(const DuplicateKey& row);
// The rows of `text` described.
std::vector<std::string> repeated_key_rows(std::string_view text);
// "{rows[0]}, {rows[1]}, …" with at most `shown` rows, then ", and N more" for the rest.
std::string list_with_more(const std::vector<std::string>& rows, std::size_t shown);

// A parsed JSON value as an ordered JSON value.
JsValue js_value_of(const json::Value& value);

}  // namespace morvik::engine
