/*
 * Tests the gate both over HTTP, through a real curl command against a started tool server, and by
 * direct calls. The HTTP tests compare whole answers as text, so key order and spacing count. Most
 * tests build a fresh Rig, connect connectors to its projects, make a helper session and then look
 * at the answer together with what was left in the inbox, the event log and the decision list.
 */
#include "ide/connections/connector_gate.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "ide/connections/connections_test_support.hpp"
#include "ide/connections/connector_operations.hpp"
#include "ide/mcp/tool_server.hpp"
#include "ide/terminal/terminal.hpp"

namespace morvik::ide {
namespace {

// What the tool server reads of the rig's stores.
ToolServerReach tool_server_reach(const connections_testing::Rig& rig) {
  return ToolServerReach{.data_folder = rig.data,
                         .sessions = rig.sessions,
                         .terminals = std::make_shared<TerminalRegistry>(),
                         .projects = rig.projects,
                         .connections = rig.connections};
}

using connections_testing::Rig;

// What the hook prints when curl fails. Its reason differs from both of the gate's own, so a test
// can tell a fallback from a real "ask". It stands between single quotes in the shell command and
// so must hold none.
constexpr std::string_view k_fallback =
    R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"ask","permissionDecisionReason":"The Morvik IDE could not check this call, so it asks you."}})";

// Builds the expected answer by hand in the gate's key order. The reason goes in unescaped, which
// works as long as it has no quote or backslash.
std::string ask(std::string_view reason) {
  return R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"ask","permissionDecisionReason":")" +
         std::string(reason) + "\"}}";
}

// A helper whose hook runs exactly as its settings say: curl with the session's header file and
// the hook input on standard input, and the fallback answer when the gate cannot be reached.
struct Hook {
  std::filesystem::path header_file;
  std::string gate;

  Hook(const std::filesystem::path& folder, const Session& session, int port) {
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
    // One file per session, named by its id. It carries the session's key, hence the owner-only
    // modes on the folder and the file.
    header_file = folder / (session.id + ".gate");
    testing::write_file(header_file, "Authorization: Bearer " + session.key + "\ncontent-type: application/json\n");
    ::chmod(header_file.c_str(), 0600);
    gate = "http://127.0.0.1:" + std::to_string(port) + "/connector-gate";
  }
  std::string run(std::string_view input) const {
    // curl reads the headers from the file, so the key is not on the command line. --fail turns an
    // HTTP error into a failing exit and -m 10 does so after ten seconds; either one runs the
    // printf. A successful empty body prints nothing and does not fall back.
    const std::string command = "curl -s --fail -m 10 -H @\"" + header_file.string() + "\" --data-binary @- \"" + gate +
                                "\" || printf '%s' '" + std::string(k_fallback) + "'";
    // The input is put between single quotes, so a test's JSON must not contain one.
    const auto result = testing::sh("printf '%s' '" + std::string(input) + "' | " + command);
    return result.output;
  }
};

TEST(ConnectorGate, TheHookAsksForLiveAndUngivenToolsAndLetsReadsThrough) {
  Rig rig;
  // The helper works in Shop, which gets board; notes goes to Lab only, so for this helper it is a
  // connector not given.
  ASSERT_TRUE(connect_connector(*rig.connections, "Shop", "board", {{HelperRole::agent, {}}}, "Ana"));
  ASSERT_TRUE(connect_connector(*rig.connections, "Lab", "notes", {{HelperRole::agent, {}}}, "Ana"));
  const Session helper = rig.helper("s-help");
  auto server = ToolServer::start({}, tool_server_reach(rig));
  ASSERT_TRUE(server) << server.error();
  const Hook hook(rig.data / "sessions", helper, (*server)->port());

  EXPECT_EQ(hook.run(R"({"tool_name":"mcp__morvik-board__publish","permission_mode":"default"})"), ask(k_live_reason));
  // delete_all is in none of board's lists, so it takes the default class and not a listed one.
  EXPECT_EQ(hook.run(R"({"tool_name":"mcp__morvik-board__delete_all"})"), ask(k_live_reason)) << "unclassed is live";
  auto cards = inbox_items_sorted(*rig.inbox);
  ASSERT_EQ(cards.size(), 1u) << "one ask for the session, re-worded";
  EXPECT_EQ(cards[0].question,
            "Helper: shop is waiting for your yes in its window: board: delete all, something live or hard to undo.");

  EXPECT_EQ(hook.run(R"({"tool_name":"mcp__morvik-notes__read_page"})"), ask(k_not_given_reason))
      << "notes is connected to another project only";
  EXPECT_EQ(inbox_items_sorted(*rig.inbox)[0].question,
            "Helper: shop is waiting for your yes in its window: notes: read page, a connector it was not given.");

  // No decision comes back as an empty body, and the same call also closes the card the three asks
  // above kept open.
  EXPECT_EQ(hook.run(R"({"tool_name":"mcp__morvik-board__list_cards"})"), "");
  cards = inbox_items_sorted(*rig.inbox);
  EXPECT_EQ(cards[0].answer, std::string(k_answered_in_window));

  std::vector<Event> asks;
  for (const Event& e : rig.events->recent())
    if (e.kind == "connector-ask") asks.push_back(e);
  // publish, delete_all and read_page each record an event although they share one card;
  // list_cards records none.
  ASSERT_EQ(asks.size(), 3u);
  EXPECT_EQ(asks[0].payload, R"({"tool":"mcp__morvik-board__publish","class":"live","mode":"default"})");
  // The class is null for a connector not given, and the mode is null because this input has no
  // permission_mode.
  EXPECT_EQ(asks[2].payload, R"({"tool":"mcp__morvik-notes__read_page","class":null,"mode":null})");
  EXPECT_EQ(asks[0].session, "s-help");
  EXPECT_EQ(asks[0].label, "Helper · shop");
  EXPECT_EQ(asks[0].repository, "/src/shop");
  EXPECT_FALSE(asks[0].project);

  // The key is checked before anything: a gate that refuses makes the hook fall back to asking.
  mark_session_ended(*rig.sessions, "s-help", 0);
  // The same call gave an empty answer above; only the session's end has changed since.
  EXPECT_EQ(hook.run(R"({"tool_name":"mcp__morvik-board__list_cards"})"), k_fallback);
}

TEST(ConnectorGate, RefusesWhatNamesNoConnectorToolAndWhatIsNotJson) {
  Rig rig;
  const Session helper = rig.helper("s-help");
  auto server = ToolServer::start({}, tool_server_reach(rig));
  ASSERT_TRUE(server) << server.error();
  const std::string url = "http://127.0.0.1:" + std::to_string((*server)->port()) + "/connector-gate";
  struct Case {
    std::string body;
    // The status code, a space, then the body.
    std::string answer;
  };
  // "mcp_" is one character short of the required prefix, while "mcp__" is just enough and gets an
  // answer. The last body breaks off in the middle and is refused as not being JSON, before any
  // tool name is looked for.
  for (const auto& c : std::vector<Case>{{R"([1])", "400 The call names no connector tool."},
                                         {R"({"tool":"x"})", "400 The call names no connector tool."},
                                         {R"({"tool_name":"Bash"})", "400 The call names no connector tool."},
                                         {R"({"tool_name":"mcp_"})", "400 The call names no connector tool."},
                                         {R"({"tool_name":"mcp__"})", "200 " + ask(k_not_given_reason)},
                                         {R"({"tool_name":)", "400 The call is not JSON."}}) {
    const auto result = testing::sh("curl -s -w ' %{http_code}' -H 'Authorization: Bearer " + helper.key +
                                    "' --data-binary '" + c.body + "' " + url);
    // curl appends a space and the status after the body. The body has spaces of its own, so the
    // last one is the divider, and the two halves are swapped to match the case's answer.
    const auto cut = result.output.rfind(' ');
    EXPECT_EQ(result.output.substr(cut + 1) + " " + result.output.substr(0, cut), c.answer) << c.body;
  }
  // The key is valid here, so it is the Origin header that brings the refusal. No space is written
  // before the status this time, so 403 follows the sentence directly.
  EXPECT_EQ(testing::sh("curl -s -w '%{http_code}' -H 'Origin: null' -H 'Authorization: Bearer " + helper.key +
                        "' --data-binary '{}' " + url)
                .output,
            "The IDE's tools do not answer web pages.403");
  // Of all the bodies above only "mcp__" reached the inbox. Its words are "mcp: " with nothing
  // after the colon, which leaves the space before the comma.
  EXPECT_EQ(inbox_items_sorted(*rig.inbox)[0].question,
            "Helper: shop is waiting for your yes in its window: mcp: , a connector it was not given.");
}

TEST(ConnectorGate, AnOverlongToolNameOrModeIsKeptCutWithTheCutSaid) {
  Rig rig;
  ASSERT_TRUE(connect_connector(*rig.connections, "Shop", "board", {{HelperRole::agent, {}}}, "Ana"));
  const Session helper = rig.helper("s-help");
  // The prefix has 19 characters and 1 << 20 is 1,048,576, so the name is 1,048,595 bytes long.
  const std::string name = "mcp__morvik-board__" + std::string(1 << 20, 'p');
  const nlohmann::ordered_json input = {{"tool_name", name}, {"permission_mode", std::string(1 << 20, 'm')}};
  // Checks only that the call gave no error. The tool is in no list of board, so it goes down the
  // asking path and fills the card, the event and the decision read below.
  ASSERT_TRUE(decide_connector_call(*rig.connections, helper, input));
  // The note gives the full length of the name. The mode is 19 bytes shorter, so finding this
  // number in the payload shows that the tool itself was cut.
  const std::string note = "\u2026 (cut short: " + std::to_string(name.size()) + " bytes in all)";
  const auto cards = inbox_items_sorted(*rig.inbox);
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_LT(cards[0].question.size(), 4096u);
  EXPECT_NE(cards[0].question.find("board: " + std::string(100, 'p')), std::string::npos)
      << "the name is read as before";
  const auto events = rig.events->recent();
  ASSERT_FALSE(events.empty());
  EXPECT_LT(events.back().summary.size(), 4096u);
  const std::string payload = events.back().payload.value_or("");
  EXPECT_LT(payload.size(), 4096u);
  EXPECT_NE(payload.find(note), std::string::npos) << payload.substr(0, 200);
  const auto decisions = gate_decisions_copy(rig.connections->gate_decisions);
  ASSERT_EQ(decisions.size(), 1u);
  EXPECT_TRUE(decisions[0].tool.ends_with(note));
}

TEST(ConnectorGate, PatternsAndToolWords) {
  struct Match {
    std::string_view pattern, tool;
    bool matches;
  };
  // Without a star a longer name does not match, and a difference in case alone is enough to fail.
  for (const auto& m : std::vector<Match>{{"mcp__morvik-x__get", "mcp__morvik-x__get_file", false},
                                          {"mcp__morvik-x__get*", "mcp__morvik-x__get_file", true},
                                          {"mcp__morvik-x__*", "mcp__morvik-x__anything", true},
                                          {"mcp__morvik-x__Get", "mcp__morvik-x__get", false}}) {
    EXPECT_EQ(tool_pattern_matches(m.pattern, m.tool), m.matches) << m.pattern << " " << m.tool;
  }
  struct Words {
    std::string_view tool, words;
  };
  // Only the tool's half has its underscores turned to spaces, so my_db stays as it is. For
  // another server the first "__" comes after "mcp", and the second one turns into two spaces.
  for (const auto& w : std::vector<Words>{{"mcp__morvik-board__list_cards", "board: list cards"},
                                          {"mcp__morvik-notes", "notes"},
                                          {"mcp__morvik-my_db__run_query", "my_db: run query"},
                                          {"mcp__other__list_items", "mcp: other  list items"},
                                          {"mcp__", "mcp: "}}) {
    EXPECT_EQ(connector_tool_words(w.tool), w.words) << w.tool;
  }
}

TEST(ConnectorGate, TheLongerServerNameDecidesWhereverItStands) {
  Rig rig;
  // Both connectors have a tool t, but it asks only under a-b. The shorter name is connected
  // first, so a match on "mcp__morvik-a" without the closing "__" would take a-b's tool for a's
  // and let it through.
  rig.library->connector_index->connectors.push_back(connections_testing::offered("a", "none", {"t"}, {}, {}));
  rig.library->connector_index->connectors.push_back(connections_testing::offered("a-b", "none", {}, {}, {"t"}));
  ASSERT_TRUE(connect_connector(*rig.connections, "Shop", "a", {{HelperRole::agent, {}}}, "Ana"));
  ASSERT_TRUE(connect_connector(*rig.connections, "Shop", "a-b", {{HelperRole::agent, {}}}, "Ana"));
  const Session helper = rig.helper("s-help");
  EXPECT_EQ(
      *decide_connector_call(*rig.connections, helper, nlohmann::ordered_json{{"tool_name", "mcp__morvik-a-b__t"}}),
      ask(k_live_reason));
  EXPECT_EQ(*decide_connector_call(*rig.connections, helper, nlohmann::ordered_json{{"tool_name", "mcp__morvik-a__t"}}),
            std::nullopt);
}

}  // namespace
}  // namespace morvik::ide
