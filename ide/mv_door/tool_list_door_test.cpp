// The tool list the agents are shown and the door that reads their calls agree: the same thirty
// names in the same order, and for each tool a minimal input made from its schema's required
// properties is taken by the door.

#include <gtest/gtest.h>

#include "common/json/nlohmann.hpp"
#include "ide/mv_door/door.hpp"
#include "orchestrator-api/tools/tool_list.hpp"

namespace morvik::ide::door {
namespace {

using Json = nlohmann::ordered_json;

// The least value a schema node accepts: the first word of a word property, the first branch of a
// choice, the required properties of an object (with its first tagged branch's).
Json minimal(const Json& node) {
  if (!node.contains("type")) return minimal(node["oneOf"][0]);
  const std::string type = node["type"];
  if (type == "string") return node.contains("enum") ? node["enum"][0] : Json("x");
  if (type == "integer") return 1;
  if (type == "boolean") return true;
  if (type == "array") return Json::array({minimal(node["items"])});
  Json object = Json::object();
  for (const auto& name : node["required"]) {
    const std::string key = name.get<std::string>();
    object[key] = minimal(node["properties"][key]);
  }
  if (node.contains("oneOf")) {
    const Json branch = minimal(node["oneOf"][0]);
    for (const auto& [key, value] : branch.items()) object[key] = value;
  }
  return object;
}

TEST(ToolList, NamesTheDoorsToolsInTheDoorsOrder) {
  const Json tools = orchestrator_api::orchestrator_tools();
  std::size_t index = 0;
  for (const auto& [name, schema] : tools.items()) {
    ASSERT_LT(index, k_tool_count);
    EXPECT_EQ(name, tool_name(static_cast<ToolKind>(index))) << index;
    EXPECT_EQ(tool_named(name), static_cast<ToolKind>(index)) << name;
    ++index;
  }
  EXPECT_EQ(index, k_tool_count);
}

TEST(ToolList, AMinimalInputFromEachSchemaIsTakenByTheDoor) {
  const Json tools = orchestrator_api::orchestrator_tools();
  for (const auto& [name, schema] : tools.items()) {
    const Json input = minimal(schema);
    const auto parsed = json::parse(input.dump());
    ASSERT_TRUE(parsed) << name;
    const auto call = door(name, &parsed->root());
    ASSERT_TRUE(call) << name << " " << input.dump() << ": " << call.error();
    EXPECT_EQ(tool_name(call->kind), name);

    // Leaving out any one required property is refused with the reader's missing-field words.
    for (const auto& required : schema["required"]) {
      Json short_of_one = input;
      short_of_one.erase(required.get<std::string>());
      const auto without = json::parse(short_of_one.dump());
      const auto refused = door(name, &without->root());
      ASSERT_FALSE(refused) << name << " without " << required;
      EXPECT_NE(refused.error().find("missing field"), std::string::npos) << refused.error();
    }
  }
}

}  // namespace
}  // namespace morvik::ide::door
