/*
 * Checks the orchestrator's tool list in two ways: as a whole against a stored JSON text, and
 * piece by piece against rules of shape. A recursive walk goes from each tool's schema down
 * through its properties, array items and branches, comparing the keys of each node with the form
 * its type calls for. The remaining tests pick out single tools and pin required names, branch
 * order and the pieces that several tools share. The tests build their own list and keep no state
 * between them, so they can run in any order.
 */
#include "orchestrator-api/tools/tool_list.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "testsupport/testsupport.hpp"

namespace morvik::orchestrator_api {
namespace {

using Json = nlohmann::ordered_json;

// The ordered JSON type yields keys in the order they were inserted, so comparing this vector
// checks order as well as presence.
std::vector<std::string> keys_of(const Json& node) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : node.items()) keys.push_back(key);
  return keys;
}

using Keys = std::vector<std::string>;

// Every node is one of the node forms, its keys in that form's order, with no other keyword.
void check_node(const Json& node, const std::string& where) {
  ASSERT_TRUE(node.is_object()) << where;
  const Keys keys = keys_of(node);
  // A node without a type is a bare choice between branches. Each branch is walked as a node of
  // its own, and the index joins the path, so a failure in the second branch reads like
  // "add_task.for|1".
  if (!node.contains("type")) {
    EXPECT_EQ(keys, (Keys{"description", "oneOf"})) << where;
    for (std::size_t i = 0; i < node["oneOf"].size(); ++i)
      check_node(node["oneOf"][i], where + "|" + std::to_string(i));
    return;
  }
  const std::string type = node["type"];
  if (type == "object") {
    // An object may carry branches beside its own properties. A branch's required names are looked
    // up in that branch's properties, not in the outer object's.
    if (node.contains("oneOf")) {
      EXPECT_EQ(keys, (Keys{"type", "description", "properties", "required", "oneOf"})) << where;
      for (std::size_t i = 0; i < node["oneOf"].size(); ++i)
        check_node(node["oneOf"][i], where + "|" + std::to_string(i));
    } else {
      EXPECT_EQ(keys, (Keys{"type", "description", "properties", "required"})) << where;
    }
    for (const auto& [name, property] : node["properties"].items()) check_node(property, where + "." + name);
    for (const auto& name : node["required"]) EXPECT_TRUE(node["properties"].contains(name)) << where << " " << name;
  } else if (type == "array") {
    EXPECT_EQ(keys, (Keys{"type", "items", "description"})) << where;
    // Plain string items carry no description, so the string form below would reject them; they
    // are accepted here before the walk goes on.
    if (node["items"] == Json{{"type", "string"}}) return;
    check_node(node["items"], where + "[]");
  } else if (type == "string" && node.contains("enum")) {
    EXPECT_EQ(keys, (Keys{"type", "enum", "description"})) << where;
  } else {
    EXPECT_TRUE(type == "string" || type == "integer" || type == "boolean") << where;
    EXPECT_EQ(keys, (Keys{"type", "description"})) << where;
  }
}

TEST(OrchestratorTools, TheListIsTheReviewedGolden) {
  const std::string written = orchestrator_tools().dump(2) + "\n";
  const auto golden = morvik::testing::source_dir() / "orchestrator-api/tools/testdata/orchestrator-tools.json";
  // With the variable set, the file is rewritten before it is compared. The stream is a temporary,
  // closed at the end of this statement, so the read below sees the complete text.
  if (std::getenv("MORVIK_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << written;
  EXPECT_EQ(written, morvik::testing::read_file(golden));
  // The shared text must match a fresh build, written without indentation or a final newline,
  // unlike the golden.
  EXPECT_EQ(orchestrator_tools_text(), orchestrator_tools().dump());
}

TEST(OrchestratorTools, EveryNodeIsWrittenInItsFormsKeyOrder) {
  const Json tools = orchestrator_tools();
  ASSERT_EQ(tools.size(), 30u);
  for (const auto& [name, schema] : tools.items()) {
    check_node(schema, name);
    EXPECT_EQ(schema["type"], "object") << name;
    EXPECT_TRUE(schema["description"].is_string()) << name;
  }
  // A tool that takes no arguments still writes an empty object and an empty array; a missing or
  // null value would fail here.
  for (const char* name : {"whats_new", "person_focus"}) {
    EXPECT_EQ(tools[name]["properties"], Json::object()) << name;
    EXPECT_EQ(tools[name]["required"], Json::array()) << name;
  }
  EXPECT_EQ(tools["talk_status"]["required"], Json::array());
  EXPECT_EQ(tools["resource_holds"]["properties"]["shape"]["required"], Json::array());
}

TEST(OrchestratorTools, TaggedBranchesCarryTheirOneWordFirst) {
  const Json tools = orchestrator_tools();
  const Json& query = tools["query_state"];
  EXPECT_EQ(query["required"], Json::array({"project", "question"}));
  // Branches are found by position, so reordering them in the list breaks these checks even when
  // their content is unchanged.
  const Json& stale = query["oneOf"][1];
  EXPECT_EQ(keys_of(stale["properties"]), (Keys{"question"}));
  // Equality of ordered objects depends on key order too: the same three entries with the
  // description first would not match.
  EXPECT_EQ(stale["properties"]["question"],
            Json({{"type", "string"}, {"enum", {"stale"}}, {"description", "Which records in the brain are stale?"}}));
  EXPECT_EQ(stale["required"], Json::array({"question"}));

  const Json& to_agent = tools["move_agent"]["oneOf"][0];
  EXPECT_EQ(keys_of(to_agent["properties"]), (Keys{"to", "profile"}));
  EXPECT_EQ(to_agent["required"], Json::array({"to", "profile"}));

  const Json& route = tools["add_task"]["properties"]["for"];
  EXPECT_FALSE(route.contains("type"));
  EXPECT_EQ(route["oneOf"][3]["required"], Json::array({"kind", "role"}));

  const Json& up = tools["send_to_agent"]["properties"]["report"];
  // Both tools must offer the same report, down to key order, so a change made for only one of
  // them fails here.
  EXPECT_EQ(up, tools["send_to_orchestrator"]["properties"]["report"]);
  EXPECT_EQ(up["oneOf"].size(), 9u);
  EXPECT_EQ(up["oneOf"][0]["description"], "A `decision` report.");
  EXPECT_EQ(up["oneOf"][0]["required"], Json::array({"kind", "question", "recommendation"}));
  EXPECT_EQ(up["oneOf"][0]["properties"]["kind"]["description"], "What kind of report this is.");
}

TEST(OrchestratorTools, SharedPiecesAreEqualCopies) {
  const Json tools = orchestrator_tools();
  const Json& ask = tools["ask_person"]["properties"];
  const Json& open = tools["open_question"]["properties"];
  EXPECT_EQ(ask["options"], open["options"]);
  // Only the items are compared, because the two lists differ in their own descriptions, as the
  // next two checks pin.
  EXPECT_EQ(ask["basis"]["items"], open["basis"]["items"]);
  EXPECT_EQ(ask["basis"]["description"], "What your suggestion rests on.");
  EXPECT_EQ(open["basis"]["description"], "What the default rests on.");
  EXPECT_EQ(keys_of(open),
            (Keys{"question", "seam", "default", "options", "basis", "class", "terms", "project", "forAgent"}));

  const Json& report = tools["report"];
  EXPECT_EQ(report["required"], Json::array({"state", "task", "branch", "commit", "pushed", "tests", "line"}));
  // These five fields have no type of their own, only a description and branches, yet they stay in
  // the required list above.
  for (const char* name : {"task", "branch", "commit", "pushed", "tests"})
    EXPECT_EQ(keys_of(report["properties"][name]), (Keys{"description", "oneOf"})) << name;
  EXPECT_EQ(report["properties"]["tests"]["oneOf"].size(), 3u);
  EXPECT_EQ(tools["record_observation"]["properties"]["number"]["type"], "string");
}

}  // namespace
}  // namespace morvik::orchestrator_api
