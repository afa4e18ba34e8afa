#pragma once
// The builders every orchestrator tool's input schema is made of. Each returns a new JSON value
// tree that the caller owns; objects keep their keys in the order they were added, which is part of
// the format. The only keywords used are "type", "description", "properties", "required", "items",
// "enum" and "oneOf": no references, no defaults, no bounds. Pure; safe from any thread.

#include <initializer_list>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvik::orchestrator_api {

using Schema = nlohmann::ordered_json;
// One property of an object: its name and its schema.
using Property = std::pair<std::string, Schema>;

// {"type":"string","description":…}
Schema text_property(std::string_view description);
// {"type":"string","enum":[words…],"description":…}
Schema words_property(std::initializer_list<std::string_view> words, std::string_view description);
// {"type":"array","items":item,"description":…}
Schema list_property(Schema item, std::string_view description);
// {"type":"array","items":{"type":"string"},"description":…}
Schema text_list_property(std::string_view description);
// {"type":"integer","description":…}
Schema integer_property(std::string_view description);
// {"type":"boolean","description":…}
Schema boolean_property(std::string_view description);
// {"type":"object","description":…,"properties":{…},"required":[…]}, "properties" and "required" written
// even when empty.
Schema object_schema(std::string_view description, std::vector<Property> properties,
                     std::initializer_list<std::string_view> required);
// An object whose first property is `tag`, a word property holding `word` alone with the branch's own
// description; the tag is the first of "required".
Schema tagged_branch(std::string_view tag, std::string_view word, std::string_view description,
                     std::vector<Property> properties, std::initializer_list<std::string_view> required);
// An object (its tag among its properties, listing every word) with "oneOf" added after "required".
Schema tagged_object(std::string_view description, std::vector<Property> properties,
                     std::initializer_list<std::string_view> required, std::vector<Schema> branches);
// {"description":…,"oneOf":[branches…]}, with no "type".
Schema choice(std::string_view description, std::vector<Schema> branches);

// The properties and words many tools share, each a new copy.
Schema project_property();
Schema repository_property();
Schema outcome_words_property(std::string_view description);

}  // namespace morvik::orchestrator_api
