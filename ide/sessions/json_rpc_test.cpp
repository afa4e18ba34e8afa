/*
 * Checks the JSON-RPC answers as whole texts, and the log that the messages leave behind. Each
 * message starts as JSON text, is parsed by `Rig::answer` and goes through `answer_json_rpc_body`,
 * the same way for single messages and batches. A rig owns one log and one split flag, so the
 * messages sent through it add up in that log in order. The last test leaves the protocol aside
 * and fills a log directly to find its limit.
 */
#include "ide/sessions/json_rpc.hpp"

#include <gtest/gtest.h>

#include "common/json/read.hpp"
#include "orchestrator-api/tools/tool_list.hpp"

namespace morvik::ide {
namespace {

using Json = nlohmann::ordered_json;

// The role is left at its default, which gets no tools listed; `id` and `label` come back in the
// log line checked below.
Session helper() {
  Session s;
  s.id = "s1";
  s.label = "Helper · web";
  s.cwd = "/work/web";
  s.repo_name = "web";
  return s;
}

Session talk_seat() {
  Session s = helper();
  s.role = SessionRole::orchestrator;
  s.level = OrchestratorLevel::main;
  return s;
}

// The context points back into the rig, at `log` and through `this`, so the rig must outlive it
// and stay where it is. `split` is read at the time of the call, which lets a test flip it between
// two messages.
struct Rig {
  ToolCallLog log;
  bool split = true;
  JsonRpcContext context() {
    JsonRpcContext c;
    c.log = &log;
    c.talk_seat_split = [this](const Session&) { return split; };
    return c;
  }
  std::optional<Json> answer(const Session& s, std::string_view message) {
    return answer_json_rpc_body(s, Json::parse(message), context());
  }
};

// The order of the cases matters, because the checks on the log after the loop pick records by
// position.
TEST(JsonRpc, AnswersEachMethodAsTheProtocolAsksAndNotesEveryMessage) {
  Rig rig;
  struct Case {
    std::string_view message;
    std::optional<std::string_view> answer;  // none: no answer at all
  };
  const std::vector<Case> cases = {
      {R"({"jsonrpc":"2.0","id":7,"method":"ping"})", R"({"jsonrpc":"2.0","id":7,"result":{}})"},
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", R"({"jsonrpc":"2.0","id":null,"result":{}})"},
      {R"({"jsonrpc":"2.0","id":"a","method":"ping","params":5})", R"({"jsonrpc":"2.0","id":"a","result":{}})"},
      {R"({"jsonrpc":"2.0","method":"ping"})", std::nullopt},
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", std::nullopt},
      {R"(12)", std::nullopt},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})", R"({"jsonrpc":"2.0","id":1,"result":{"tools":[]}})"},
      {R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"project_map","arguments":{}}})",
       R"({"jsonrpc":"2.0","id":2,"result":{"content":[{"type":"text","text":"There is no tool called project_map."}],"isError":true}})"},
      {R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":[]})",
       R"({"jsonrpc":"2.0","id":3,"result":{"content":[{"type":"text","text":"There is no tool called ."}],"isError":true}})"},
      {R"({"jsonrpc":"2.0","id":4,"method":"resources/list"})",
       R"({"jsonrpc":"2.0","id":4,"error":{"code":-32601,"message":"There is no method resources/list."}})"},
      {R"({"jsonrpc":"2.0","id":5,"method":7})",
       R"({"jsonrpc":"2.0","id":5,"error":{"code":-32601,"message":"There is no method ."}})"},
      {R"([{"jsonrpc":"2.0","id":8,"method":"ping"},{"jsonrpc":"2.0","method":"ping"}])",
       R"([{"jsonrpc":"2.0","id":8,"result":{}}])"},
      {R"([])", std::nullopt},
      {R"([{"jsonrpc":"2.0","method":"ping"}])", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto answer = rig.answer(helper(), c.message);
    if (!c.answer) {
      // The streamed part is evaluated only when the check fails, so `answer->dump()` is not
      // reached with an empty answer.
      EXPECT_FALSE(answer) << c.message << " → " << answer->dump();
    } else {
      ASSERT_TRUE(answer) << c.message;
      // Comparing the dumped text checks the order of the members as well as their values.
      EXPECT_EQ(answer->dump(), *c.answer) << c.message;
    }
  }

  const auto log = tool_calls_copy(rig.log);
  // The first eleven cases leave one note each, the batch of two leaves two, `[]` leaves none and
  // the last batch one: 11 + 2 + 0 + 1 = 14.
  ASSERT_EQ(log.size(), 14u);
  // Record 3 is the ping without `id`: it got no answer and is noted all the same. Its time cannot
  // be known beforehand, so it is taken from the record.
  EXPECT_EQ(json::write_text(log[3]),
            R"({"session":"s1","label":"Helper · web","method":"ping","tool":null,"ok":true,"problem":null,"at":)" +
                std::to_string(log[3].at) + "}");
  EXPECT_TRUE(log[3].ok);
  EXPECT_EQ(log[5].method, "");  // a message that is no object
  EXPECT_EQ(log[7].tool, "project_map");
  EXPECT_EQ(log[7].problem, "There is no tool called project_map.");
  // Record 9 is `resources/list`, which had an `id`; record 4 was just as unknown but a
  // notification, so it carries no problem.
  EXPECT_EQ(log[9].problem, "no such method");
  EXPECT_TRUE(log[4].ok) << "an unknown notification is noted without a problem";
}

TEST(JsonRpc, InitializeAnswersAKnownVersionElseTheNewest) {
  Rig rig;
  // `asked` is raw JSON with its own quotes, so a number and `null` can stand in the version's
  // place too. Both fail the string check and get the default, as does a date that is one day off.
  for (const auto& [asked, answered] :
       std::vector<std::pair<std::string, std::string>>{{R"("2025-06-18")", "2025-06-18"},
                                                        {R"("2024-11-05")", "2024-11-05"},
                                                        {R"("2025-06-19")", "2025-11-25"},
                                                        {R"(20250618)", "2025-11-25"},
                                                        {R"(null)", "2025-11-25"}}) {
    const auto answer = rig.answer(
        helper(), R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":)" + asked + "}}");
    ASSERT_TRUE(answer);
    const Json& result = (*answer)["result"];
    EXPECT_EQ(result["protocolVersion"], answered) << asked;
    EXPECT_EQ(result["capabilities"].dump(), R"({"tools":{"listChanged":true}})");
    // The version is spelled out, so a change of `context::k_version` has to be made here as well.
    EXPECT_EQ(result["serverInfo"].dump(), R"({"name":"morvik-ide","title":"Morvik IDE","version":"0.2.7"})");
    EXPECT_TRUE(result["instructions"].get<std::string>().starts_with("You are Helper · web, one of the agents"));
  }
}

TEST(JsonRpc, OnlyASplitTalkSeatIsOfferedTheThreeTalkToolsAndCallingOneRunsNothing) {
  Rig rig;
  const auto listed = rig.answer(talk_seat(), R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
  ASSERT_TRUE(listed);
  const Json& tools = (*listed)["result"]["tools"];
  ASSERT_EQ(tools.size(), 3u);
  EXPECT_EQ(tools[0]["name"], "add_task");
  EXPECT_EQ(tools[1]["name"], "talk_status");
  EXPECT_EQ(tools[2]["name"], "helper_prose");
  // Each schema is the tool's entry in the orchestrator's tool list, copied whole.
  const Json schemas = orchestrator_api::orchestrator_tools();
  // A name missing from the orchestrator's list would show here, since the fallback schema would
  // not match an entry.
  for (const Json& tool : tools) EXPECT_EQ(tool["inputSchema"], schemas[tool["name"].get<std::string>()]);
  EXPECT_EQ(tools[0]["inputSchema"]["required"].dump(), R"(["project","what","why","for"])");
  EXPECT_EQ(tools[0].begin().key(), "name");

  const auto called =
      rig.answer(talk_seat(), R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"talk_status"}})");
  // Being listed does not make a tool callable here: the answer is the one an unknown name gets.
  EXPECT_EQ((*called)["result"]["content"][0]["text"], "There is no tool called talk_status.");

  rig.split = false;
  EXPECT_EQ(rig.answer(talk_seat(), R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})")->dump(),
            R"({"jsonrpc":"2.0","id":1,"result":{"tools":[]}})");
  rig.split = true;
  // The rig's function says split for whichever session it is given, so here it is the role alone
  // that leaves the list empty.
  EXPECT_EQ(rig.answer(helper(), R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})")->dump(),
            R"({"jsonrpc":"2.0","id":1,"result":{"tools":[]}})");
}

TEST(ToolCallLog, KeepsTheLast500) {
  ToolCallLog log;
  // The methods run from "m0" to "m500", 501 in all; with 500 kept, the oldest, "m0", has gone and
  // "m1" stands first.
  for (int i = 0; i < 501; ++i)
    record_tool_call(log, helper().id, helper().label, "m" + std::to_string(i), std::nullopt, std::nullopt);
  const auto records = tool_calls_copy(log);
  ASSERT_EQ(records.size(), 500u);
  EXPECT_EQ(records.front().method, "m1");
  EXPECT_EQ(records.back().method, "m500");
}

}  // namespace
}  // namespace morvik::ide
