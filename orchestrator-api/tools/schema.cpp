/*
 * Builds small JSON Schema nodes and joins them into objects, tagged branches and choices. Every
 * typed node starts in typed(), so "type" is its first key, and each builder then adds its own
 * keys in the order they are to be written. The larger builders rest on object_schema() and add to
 * what it returns. Nothing is shared between calls, and the text passed in is copied into the
 * tree.
 */
#include "orchestrator-api/tools/schema.hpp"

#include <nlohmann/json.hpp>

namespace morvik::orchestrator_api {
namespace {

Schema typed(std::string_view type) {
  Schema node = Schema::object();
  node["type"] = type;
  return node;
}

Schema word_list(std::initializer_list<std::string_view> words) {
  // Starting from an explicit array makes an empty list come out as `[]` rather than null.
  Schema list = Schema::array();
  for (const std::string_view word : words) list.push_back(word);
  return list;
}

}  // namespace

Schema text_property(std::string_view description) {
  Schema node = typed("string");
  node["description"] = description;
  return node;
}

Schema words_property(std::initializer_list<std::string_view> words, std::string_view description) {
  Schema node = typed("string");
  node["enum"] = word_list(words);
  node["description"] = description;
  return node;
}

Schema list_property(Schema item, std::string_view description) {
  Schema node = typed("array");
  node["items"] = std::move(item);
  node["description"] = description;
  return node;
}

Schema text_list_property(std::string_view description) { return list_property(typed("string"), description); }

Schema integer_property(std::string_view description) {
  Schema node = typed("integer");
  node["description"] = description;
  return node;
}

Schema boolean_property(std::string_view description) {
  Schema node = typed("boolean");
  node["description"] = description;
  return node;
}

Schema object_schema(std::string_view description, std::vector<Property> properties,
                     std::initializer_list<std::string_view> required) {
  Schema node = typed("object");
  node["description"] = description;
  // This reference is good only until the next key is added to `node`, since ordered_json keeps
  // its members in a vector that may move. That is why "required" is written after the loop.
  Schema& props = node["properties"] = Schema::object();
  // If a name comes twice, the later schema replaces the earlier one but keeps its position.
  for (auto& [name, schema] : properties) props[name] = std::move(schema);
  node["required"] = word_list(required);
  return node;
}

Schema tagged_branch(std::string_view tag, std::string_view word, std::string_view description,
                     std::vector<Property> properties, std::initializer_list<std::string_view> required) {
  // Put in front so the tag is written first; the one-word enum is what lets oneOf tell the
  // branches apart.
  properties.insert(properties.begin(), Property{std::string(tag), words_property({word}, description)});
  Schema node = object_schema(description, std::move(properties), {});
  // object_schema() has already written an empty array here, so the names are added in place: tag
  // `kind` with required `seat` gives `["kind","seat"]`.
  Schema& names = node["required"];
  names.push_back(tag);
  for (const std::string_view name : required) names.push_back(name);
  return node;
}

Schema tagged_object(std::string_view description, std::vector<Property> properties,
                     std::initializer_list<std::string_view> required, std::vector<Schema> branches) {
  Schema node = object_schema(description, std::move(properties), required);
  Schema& one_of = node["oneOf"] = Schema::array();
  for (Schema& branch : branches) one_of.push_back(std::move(branch));
  return node;
}

Schema choice(std::string_view description, std::vector<Schema> branches) {
  // No typed() here, as each branch states its own type.
  Schema node = Schema::object();
  node["description"] = description;
  Schema& one_of = node["oneOf"] = Schema::array();
  for (Schema& branch : branches) one_of.push_back(std::move(branch));
  return node;
}

Schema project_property() {
  return text_property("The project's id, as the loop names it (for example `service-bay`).");
}

Schema repository_property() {
  return text_property(
      "A repository's id inside the project (for example `app`). Leave it out to mean the whole project.");
}

Schema outcome_words_property(std::string_view description) {
  return words_property({"clean", "note", "attention", "blocking", "could-not-run", "unchecked"}, description);
}

}  // namespace morvik::orchestrator_api
