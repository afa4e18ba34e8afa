/*
 * Checks the fixed catalogue as a whole against a golden file, then its look-ups, then each row's
 * rules and the link between its tool names and the code that runs them. Totals and a few row
 * positions are written out as numbers, so adding, removing or moving an action means changing
 * them along with the golden file. The schema source behind `report` is shared by the whole
 * process, so the test that sets it also clears it again.
 */
#include "ide/actions/action_catalog.hpp"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "common/json/value.hpp"
#include "ide/board/board_reach.hpp"
#include "ide/board/board_store.hpp"
#include "ide/board/board_tools.hpp"
#include "ide/mcp/builtin_tools.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

// Every row as the listing carries it beside the definition its tool is given.
std::string whole_catalog_listing() {
  auto all = nlohmann::ordered_json::array();
  for (const CatalogAction& action : action_catalog()) {
    std::string listed;
    append_listed_action(listed, action);
    // The listed text is parsed back so that it nests as an object and not as one escaped string.
    // A row that writes broken JSON makes the parse throw here.
    all.push_back({{"listed", nlohmann::ordered_json::parse(listed)}, {"definition", action.definition()}});
  }
  return all.dump(2);
}

TEST(ActionCatalog, EveryRowAndDefinitionIsTheReviewedListing) {
  const std::string golden = testing::read_file(testing::source_dir() / "ide/actions/testdata/catalog.golden.json");
  // The comparison is of text, so key order and the two-space indent count too, and `dump` writes
  // no final newline. The listing includes the definition of `report`, so a schema source left set
  // by another test could change the result.
  EXPECT_EQ(whole_catalog_listing(), golden);
}

TEST(ActionCatalog, ListingIsEveryRowInOrderAsOneArray) {
  const auto listing = nlohmann::ordered_json::parse(listed_catalog_json());
  // An assertion that stops the test, because the indexes below read a const array, where
  // nlohmann's `[]` does not check the range.
  ASSERT_EQ(listing.size(), 107u);
  EXPECT_EQ(listing[0]["id"], "repository.add");
  const auto& project_start = listing[7];
  EXPECT_EQ(
      project_start.dump(),
      R"({"id":"project.start","plain":"Start a project from an idea","exact":"project.start","hand":{"state":)"
      R"("open","note":"+ New project › From an idea: what you want first; where it lives asked last, with the )"
      R"(Morvik folder in your home suggested"},"talk":{"state":"never","note":"an agent proposes a project with )"
      R"(create_project; where it lives on this computer, and whether it keeps a history, are the person's to )"
      R"(choose"},"tool":null,"gate":"personOnly","palette":["Start a project from an idea…"]})");
  // A row without phrasings still carries an array, so a reader can walk `palette` without testing
  // for null.
  EXPECT_EQ(listing[2]["palette"], nlohmann::ordered_json::array());
  EXPECT_FALSE(listing[2].contains("from"));
}

TEST(ActionCatalog, LookUpsCompareWholeTextsByteForByte) {
  struct Case {
    std::string_view id;
    bool found;
  };
  for (auto c : std::initializer_list<Case>{{"repository.add", true},
                                            {"Repository.add", false},
                                            {" repository.add", false},
                                            {"repository.add ", false},
                                            {"repository", false},
                                            {"", false},
                                            {"plan.task.mark", true}})
    EXPECT_EQ(action_by_id(c.id).has_value(), c.found) << c.id;

  // The empty name needs its own rule: 107 rows less 69 with a tool leaves 38 whose `tool` is
  // empty, and a bare comparison would return the first of them.
  EXPECT_EQ(action_by_tool(""), nullptr);
  EXPECT_EQ(action_by_tool("add_repositor"), nullptr);
  EXPECT_EQ(action_by_tool("nothing_here"), nullptr);
  for (const CatalogAction& action : action_catalog()) {
    if (action.tool.empty()) continue;
    const CatalogAction* found = action_by_tool(action.tool);
    ASSERT_NE(found, nullptr) << action.tool;
    // Comparing ids also catches two rows that share a tool: the look-up returns one row for the
    // name, so the other row would fail here.
    EXPECT_EQ(found->id, action.id);
  }

  EXPECT_EQ(gate_of_action("repository.find"), ActionGate::acts);
  EXPECT_EQ(gate_of_action("record.capture"), ActionGate::person_taps);
  // An unknown id gets the strictest gate, so a mistyped one never lets an agent act alone.
  EXPECT_EQ(gate_of_action("no.such.action"), ActionGate::person_only);
  EXPECT_EQ(gate_of_action(""), ActionGate::person_only);
}

TEST(ActionCatalog, TableKeepsItsInvariants) {
  const auto rows = action_catalog();
  ASSERT_EQ(rows.size(), 107u);
  std::set<std::string_view> ids, tools;
  std::set<std::string_view> router;
  for (const BuiltinTool& tool : builtin_tools()) router.insert(tool.name);
  // The board's tools are one family the router hands on whole: a name it knows is refused for its
  // arguments, never as a name no tool has.
  testing::TempDir dir;
  const BoardReach board{.board = load_board(dir / "board.jsonl")};
  const Session lead{
      .id = "p1", .role = SessionRole::orchestrator, .project = "Shop", .level = OrchestratorLevel::project};
  const auto no_arguments = json::parse("{}");
  // A built-in name passes at once. Any other is run as a board tool with no arguments, and both a
  // success and a refusal other than the unknown-tool text count as known. `error()` is reached
  // only when there is no answer to read.
  const auto routed = [&](std::string_view tool) {
    if (router.contains(tool)) return true;
    const auto answer = run_board_tool(board, lead, tool, no_arguments->root());
    return answer || answer.error() != unknown_tool_text(tool);
  };
  // One to three parts joined by dots, so "plan.task.mark" is at the limit and a fourth part
  // fails.
  const std::regex id_shape("[a-z_]+(\\.[a-z_]+){0,2}");
  // One letter and up to 63 more characters, 64 in all: the same rule extensions' tools must pass
  // in `valid_tool_name`.
  const std::regex tool_shape("[a-z][a-z0-9_]{0,63}");
  int with_tool = 0;
  std::map<std::string_view, int> gates, hands, talks;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const CatalogAction& row = rows[i];
    EXPECT_EQ(row.position, i);
    EXPECT_EQ(row.exact, row.id);
    EXPECT_TRUE(std::regex_match(std::string(row.id), id_shape)) << row.id;
    EXPECT_TRUE(ids.insert(row.id).second) << row.id;
    // Somebody must be able to do each action today; a door marked `not_yet` does not count.
    EXPECT_TRUE(row.hand.state == DoorState::open || row.talk.state == DoorState::open) << row.id;
    // Holds both ways: an open talk door needs a tool, and a tool needs an open talk door. That is
    // why `with_tool` and the "open" count of `talks` are both 69 below.
    EXPECT_EQ(!row.tool.empty(), row.talk.state == DoorState::open) << row.id;
    EXPECT_LE(row.palette.size(), 3u) << row.id;
    ++gates[gate_word(row.gate)], ++hands[door_state_word(row.hand.state)], ++talks[door_state_word(row.talk.state)];
    if (row.tool.empty()) {
      EXPECT_TRUE(row.definition().is_null()) << row.id;
      continue;
    }
    ++with_tool;
    EXPECT_TRUE(tools.insert(row.tool).second) << row.tool;
    EXPECT_TRUE(std::regex_match(std::string(row.tool), tool_shape)) << row.tool;
    EXPECT_TRUE(routed(row.tool)) << row.tool << " is no tool the router knows";
    EXPECT_EQ(row.definition()["name"], row.tool);
  }
  EXPECT_EQ(with_tool, 69);
  // Each of the three maps adds up to the 107 rows, here 69 + 12 + 26. The 69 that act and the 69
  // with a tool are counted separately; no check in the loop ties a gate to a tool.
  EXPECT_EQ(gates, (std::map<std::string_view, int>{{"acts", 69}, {"personTaps", 12}, {"personOnly", 26}}));
  EXPECT_EQ(hands, (std::map<std::string_view, int>{{"open", 90}, {"notYet", 13}, {"never", 4}}));
  EXPECT_EQ(talks, (std::map<std::string_view, int>{{"open", 69}, {"notYet", 1}, {"never", 37}}));
}

TEST(ActionCatalog, DefinitionsAreBuiltAfreshEachTime) {
  const CatalogAction* row = action_by_tool("connector_connect");
  ASSERT_NE(row, nullptr);
  auto first = row->definition();
  const auto second = row->definition();
  EXPECT_EQ(first, second);
  // Changes a value deep inside the first copy. If copies shared anything with the row or with
  // each other, one of the two comparisons after it would fail.
  first["inputSchema"]["properties"]["project"]["description"] = "changed";
  EXPECT_NE(first, row->definition());
  EXPECT_EQ(second, row->definition());
}

// The second entry, "whats_new", is there to show that only "report" is taken from the source.
nlohmann::ordered_json fake_orchestrator_tool_schemas() {
  return {{"whats_new", {{"type", "object"}}},
          {"report",
           {{"type", "object"},
            {"description", "Report your state."},
            {"properties", {{"state", {{"type", "string"}}}}},
            {"required", {"state"}}}}};
}

nlohmann::ordered_json orchestrator_schemas_without_report() { return {{"whats_new", {{"type", "object"}}}}; }

TEST(ActionCatalog, ReportTakesTheOrchestratorsOwnSchemaWhenThereIsOne) {
  const CatalogAction* report = action_by_tool("report");
  ASSERT_NE(report, nullptr);
  use_orchestrator_tool_schemas(fake_orchestrator_tool_schemas);
  const auto taken = report->definition();
  use_orchestrator_tool_schemas(orchestrator_schemas_without_report);
  const auto fallback = report->definition();
  // Back to the state before start-up sets a source, so later tests see the fixed definition. The
  // comparison below then shows that a source without "report" gives the same definition as no
  // source.
  use_orchestrator_tool_schemas(nullptr);

  // The schema's description appears twice: it becomes the tool's own description and also stays
  // inside the copied input schema. The title still comes from the row.
  EXPECT_EQ(taken.dump(),
            R"({"name":"report","title":"Report where your work stands","description":"Report your state.",)"
            R"("inputSchema":{"type":"object","description":"Report your state.","properties":{"state":{"type":)"
            R"("string"}},"required":["state"]}})");
  EXPECT_EQ(fallback, report->definition());
  EXPECT_EQ(fallback["inputSchema"].dump(), R"({"type":"object"})");
}

}  // namespace
}  // namespace morvik::ide
