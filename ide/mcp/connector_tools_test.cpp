// The connector tools through the dispatcher, and a connection the person approves from the card
// connector_connect raised.
#include <gtest/gtest.h>

#include "common/json/value.hpp"
#include "ide/connection_records/connections_files.hpp"
#include "ide/connections/connections_test_support.hpp"
#include "ide/inbox/approval.hpp"
#include "ide/inbox/inbox_hooks.hpp"
#include "ide/inbox/inbox_reach.hpp"
#include "ide/mcp/builtin_tools.hpp"
#include "ide/mcp/tool_router.hpp"

namespace morvik::ide {
namespace {

// Runs a tool as the given session and flattens the result to one text: the first item's, or the
// error behind "refused: ". The arguments must be valid JSON, since the parse result is used
// unchecked.
std::string call(const connections_testing::Rig& rig, const Session& caller, std::string_view tool,
                 std::string_view args = "{}") {
  auto parsed = json::parse(args);
  auto items = run_builtin_tool(*rig.states(), caller, tool, parsed->root());
  return items ? items->front().text : "refused: " + items.error();
}

// Each case goes wrong in one argument: a foreign project, a scope in the wrong case, no argument
// at all, a blank mention, a state without its hyphen, a blank connector, an id the library does
// not offer.
TEST(ConnectorTools, TheRefusalsComeBeforeAnythingChanges) {
  connections_testing::Rig rig;
  const Session helper = rig.helper("s1");
  struct Case {
    const char* tool;
    const char* args;
    const char* refusal;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"connectors", R"({"project":"Lab"})",
            "\"Lab\" is not a project this session belongs to. It belongs to \"Shop\"."},
           {"no_connectors", R"({"scope":"Project"})",
            "`scope` is \"project\", \"all\" or \"off\", as the person said it."},
           {"no_connectors", "{}",
            "Give `scope` (the person's no connectors: \"project\", \"all\" or \"off\"), `mentioned` (what you told "
            "them cannot be done here), or both."},
           {"no_connectors", R"({"mentioned":"  "})", "`mentioned` says what was mentioned, in a few words."},
           {"connector_signin", R"({"connector":"board","state":"signed in"})",
            "`state` is \"signed-in\" or \"needs-sign-in\", as the helper's /mcp shows it."},
           {"connector_remove", R"({"connector":" "})", "`connector` is required: its id, as `connectors` lists it."},
           {"connector_connect", R"({"connector":"nope"})",
            "The library offers no connector nope now; `connectors` lists what it does."},
       })
    EXPECT_EQ(call(rig, helper, c.tool, c.args), std::string("refused: ") + c.refusal) << c.tool << c.args;
  // The refused connector_connect must not have left a card for the person.
  EXPECT_TRUE(inbox_items_sorted(*rig.inbox).empty());
}

TEST(ConnectorTools, TheConnectorIsTrimmedAndTheHelpersAreOneAgentUnlessNamed) {
  connections_testing::Rig rig;
  const Session helper = rig.helper("s1");
  struct Case {
    const char* args;
    const char* answer;  // what the proposal says it is for, or the refusal
  };
  // Null reads like an absent list and gives the one agent, while [] means nobody. A helper may
  // also be written as a list of its values, as in [["orchestrator"]]; a bare text is not a list
  // and is refused, as is a number for the connector.
  for (const Case& c : std::initializer_list<Case>{
           {R"({"connector":"  board "})", ", for the agents? "},
           {R"({"connector":"board","helpers":null})", ", for the agents? "},
           {R"({"connector":"board","helpers":[]})", ", for no helper? "},
           {R"({"connector":"board","helpers":[["orchestrator"]]})", ", for the orchestrators? "},
           {R"({"connector":"board","helpers":"agent"})",
            R"(refused: `helpers` is a list of { role: "orchestrator" or "agent", repository?: its path }.)"},
           {R"({"connector":3})", "refused: `connector` is required: its id, as `connectors` lists it."},
       }) {
    const std::string answer = call(rig, helper, "connector_connect", c.args);
    // Only a fragment is compared, because accepted cases also carry a card id and the offer's own
    // text.
    EXPECT_TRUE(answer.contains(c.answer)) << c.args << ": " << answer;
  }
}

// The steps build on one another in one rig: the mention is stored, its repeat is refused, then
// the setting is made and blocks a proposal that would otherwise succeed.
TEST(ConnectorTools, AMentionIsKeptOnceAndTheNoConnectorsWordStopsProposals) {
  connections_testing::Rig rig;
  const Session helper = rig.helper("s1");
  EXPECT_EQ(call(rig, helper, "no_connectors", R"({"mentioned":" Figma boards "})"),
            "Kept: \"Figma boards\" was said once in Shop. It will not be said again.");
  // Differs from the first mention only in case and outer spaces, so it counts as the same; the
  // refusal quotes the first wording, not this one.
  const std::string again = call(rig, helper, "no_connectors", R"({"mentioned":"figma BOARDS"})");
  // The date is today's, so just the century is matched and the rest is left open.
  EXPECT_TRUE(again.starts_with("refused: Already said once, on 20")) << again;
  EXPECT_TRUE(again.ends_with(": \"Figma boards\". Don't say it again; keep guiding inside the IDE.")) << again;
  EXPECT_FALSE(call(rig, helper, "no_connectors", R"({"scope":"project"})").starts_with("refused: "));
  EXPECT_EQ(call(rig, helper, "connector_connect", R"({"connector":"board"})"),
            "refused: The person said no connectors for this project. Suggest none; if they ask for one themselves, "
            "they turn that off in the Connections panel, or say so and you call no_connectors with scope \"off\".");
  // The setting stops proposals, not reading: `connectors` still answers with the project's view.
  const std::string view = call(rig, helper, "connectors");
  EXPECT_TRUE(view.starts_with("{\n  \"project\": \"Shop\",")) << view;
}

// Follows a connection all the way: the proposal adds a card and stores no connection, the
// approval runs connector_connect_approved through the hook, and a second approval is refused.
TEST(ConnectorTools, ConnectingIsProposedAndTheApprovalConnects) {
  connections_testing::Rig rig;
  // The approval runs the tool through the inbox's hooks, as start-up fills them: the states held
  // weakly, since they hold the inbox that holds the hooks.
  const auto states = rig.states();
  auto hooks = std::make_shared<InboxHooks>();
  // The hook does not keep the states alive. The local `states` does, and it has to last until
  // approve_card has run, because the locked pointer is dereferenced unchecked.
  hooks->run_tool = [held = std::weak_ptr(states)](std::string_view session, std::string_view tool,
                                                   const json::Value& arguments) {
    return route_mcp_tool(*held.lock(), session, tool, arguments);
  };
  rig.inbox->hooks.set(std::move(hooks));
  // The approval works on the rig's own inbox, sessions and data folder, so it finds the card
  // raised by the tool and its result can be read from the same files.
  auto reach = std::make_shared<InboxReach>();
  reach->data_folder = rig.data;
  reach->inbox = rig.inbox;
  reach->events = rig.events;
  reach->sessions = rig.sessions;
  reach->projects = rig.projects;
  const Session helper = rig.helper("s1");
  // The question names the offer that the approval connects: the first of its id.
  auto later = connections_testing::offered("board", "none", {}, {}, {});
  // A second offer with the id "board" under another name, added at the end. The proposal below
  // must say "Connect Board", which fails if a later entry replaces the first.
  later.offer.name = "Board again";
  rig.library->connector_index->connectors.push_back(later);
  const std::string proposed = call(rig, helper, "connector_connect", R"({"connector":"board"})");
  ASSERT_TRUE(proposed.starts_with("Proposed to the person (q1): Connect Board to Shop, for the agents? Board · "))
      << proposed;
  EXPECT_TRUE(proposed.ends_with(
      " Nothing is connected until they tap Approve; their answer arrives in your input beginning with [from the "
      "person]."))
      << proposed;
  const auto card = find_inbox_card(*rig.inbox, "q1");
  // The card is dereferenced next, so the test stops here if q1 was not found.
  ASSERT_TRUE(card);
  EXPECT_EQ(card->kind, "action");
  EXPECT_EQ(card->options.size(), 1u);
  // Before the approval there is no connection on disk, so the one counted afterwards can only
  // come from approve_card.
  EXPECT_TRUE(read_project_connections(rig.data, "Shop").connections.empty());

  auto approved = approve_card(*reach, "q1", "");
  ASSERT_TRUE(approved) << approved.error();
  EXPECT_TRUE(approved->answer->starts_with("Approved: Connect ")) << *approved->answer;
  EXPECT_EQ(read_project_connections(rig.data, "Shop").connections.size(), 1u);
  // An answered card cannot be approved again, so one proposal leads to one run of the tool.
  EXPECT_EQ(approve_card(*reach, "q1", "").error(), "That has already been answered.");
}

}  // namespace
}  // namespace morvik::ide
