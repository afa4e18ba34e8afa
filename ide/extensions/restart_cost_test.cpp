/*
 * Checks the cost of a restart twice: first extension_tools and restart_cost on hand-made lists,
 * then the store_restart_cost command over the registry, sessions and log of a program's state.
 * The small builders fill only the fields the calculation reads, plus a few that must not
 * influence it.
 */
#include "ide/extensions/restart_cost.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/json/read.hpp"
#include "ide/actions/action_runs.hpp"
#include "ide/command/registry.hpp"
#include "ide/extensions/store_commands.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/state/events.hpp"
#include "ide/state/state_registry.hpp"

namespace morvik::ide {
namespace restart_cost_test {

// An empty `extension` stands for a built-in action; no `tool` stands for an action that agents
// cannot call by a tool.
RegistryAction action_of(std::string extension, std::optional<nlohmann::ordered_json> tool) {
  RegistryAction action;
  action.record.extension = std::move(extension);
  action.record.id = action.record.extension + ".act";
  action.record.tool = std::move(tool);
  return action;
}

// The label is derived from the id, so s1 is expected back as "label s1".
Session session_of(std::string id, SessionRole role = SessionRole::agent, bool live = true) {
  Session session;
  session.id = id;
  session.label = "label " + id;
  session.role = role;
  session.live = live;
  return session;
}

ToolCallRecord call_of(std::string session, std::optional<std::string> tool, bool ok = true) {
  ToolCallRecord call;
  call.session = std::move(session);
  // Differs on purpose from the label session_of gives, so an expected "label s1" proves that the
  // label is read from the session list.
  call.label = "as logged";
  call.method = "tools/call";
  call.tool = std::move(tool);
  call.ok = ok;
  return call;
}

TEST(RestartCost, NamesTheLiveAgentSessionsThatCalledAnExtensionsToolsInTheOrderFirstCalled) {
  const std::vector<RegistryAction> actions{
      action_of("pub.a", nlohmann::ordered_json{{"name", "a_find"}}),
      action_of("pub.a", nlohmann::ordered_json{{"name", "a_fix"}}),
      action_of("pub.a", nlohmann::ordered_json{{"name", 7}}),  // a name that is not a text names no tool
      action_of("pub.a", std::nullopt),
      action_of("pub.b", nlohmann::ordered_json{{"name", "b_read"}}),
      action_of("", nlohmann::ordered_json{{"name", "builtin_tool"}}),
  };
  EXPECT_EQ(extension_tools(actions, "pub.a"), (std::vector<std::string>{"a_find", "a_fix"}));
  // Without an id the tools of both extensions come back in registry order, and builtin_tool stays
  // out.
  EXPECT_EQ(extension_tools(actions, std::nullopt), (std::vector<std::string>{"a_find", "a_fix", "b_read"}));
  EXPECT_EQ(extension_tools(actions, "pub.none"), std::vector<std::string>{});

  // Of these six, s1, s2 and s3 can be affected: `ended` is not live, and `svc` and `term` have
  // roles that are not counted.
  const std::vector<Session> sessions{session_of("s1"),
                                      session_of("s2", SessionRole::orchestrator),
                                      session_of("ended", SessionRole::agent, false),
                                      session_of("svc", SessionRole::service),
                                      session_of("term", SessionRole::terminal),
                                      session_of("s3", SessionRole::reader)};
  const std::vector<ToolCallRecord> calls{
      call_of("s2", "a_fix"),      call_of("s1", "a_fix", false),  // a failed call still counts
      call_of("s1", std::nullopt), call_of("s1", "a_find"),       call_of("s1", "a_fix"),
      call_of("ended", "a_find"),  call_of("svc", "a_find"),      call_of("term", "a_find"),
      call_of("gone", "a_find"),   call_of("s3", "builtin_tool"), call_of("s3", "b_read"),
  };
  // s2 leads because the log shows it first, although s1 comes first in the session list. For s1
  // the failed a_fix comes before a_find and its second a_fix adds nothing, which gives a_fix,
  // a_find.
  const auto only_a = restart_cost(extension_tools(actions, "pub.a"), sessions, calls);
  EXPECT_EQ(only_a,
            (std::vector<AffectedSession>{{"s2", "label s2", {"a_fix"}}, {"s1", "label s1", {"a_fix", "a_find"}}}));
  // Fixes the JSON form as well: the keys session, label and tools, in that order.
  EXPECT_EQ(json::write_text(only_a), R"([{"session":"s2","label":"label s2","tools":["a_fix"]},)"
                                      R"({"session":"s1","label":"label s1","tools":["a_fix","a_find"]}])");
  // s3 is last because its counted call ends the log. It called builtin_tool too, which is missing
  // since no extension brings it; the session `gone` is in no list and yields no entry.
  EXPECT_EQ(restart_cost(extension_tools(actions, std::nullopt), sessions, calls).back(),
            (AffectedSession{"s3", "label s3", {"b_read"}}));
  // With no tools nothing can be cut short, however many calls the log holds.
  EXPECT_EQ(restart_cost({}, sessions, calls), std::vector<AffectedSession>{});
}

TEST(RestartCost, TheCommandReadsTheActionsTheSessionsAndTheLogOfTheProgram) {
  auto runs = std::make_shared<ActionRuns>();
  (*runs->registry.entries.lock())->push_back(action_of("pub.a", nlohmann::ordered_json{{"name", "a_find"}}));
  (*runs->registry.entries.lock())->push_back(action_of("pub.b", nlohmann::ordered_json{{"name", "b_read"}}));
  auto sessions = std::make_shared<SessionRegistry>();
  ASSERT_TRUE(register_session(*sessions, session_of("s1")));
  auto log = std::make_shared<ToolCallLog>();
  record_tool_call(*log, "s1", "label s1", "tools/call", "b_read", std::nullopt);
  // The last argument is the call's error: this call failed and the one before did not, and both
  // have to appear in the cost.
  record_tool_call(*log, "s1", "label s1", "tools/call", "a_find", "it failed");
  auto states = std::make_shared<StateRegistry>();
  // The command takes its inputs from this registry, so the actions, sessions and log are added
  // before it is called.
  states->add(runs);
  states->add(sessions);
  states->add(log);
  CommandList commands;
  register_store_commands(commands);
  CommandContext ctx{"main", states, std::make_shared<Emitter>(), nullptr};
  const auto cost = [&](const std::string& args) {
    auto answer = commands.call("store_restart_cost", args, ctx);
    return answer ? *answer : "refused: " + answer.error();
  };
  EXPECT_EQ(cost(R"({"id":"pub.a"})"), R"([{"session":"s1","label":"label s1","tools":["a_find"]}])");
  // The tools follow the log, b_read before a_find, although the registry lists a_find first.
  EXPECT_EQ(cost(R"({"id":null})"), R"([{"session":"s1","label":"label s1","tools":["b_read","a_find"]}])");
  // A missing id means the same as a null one: the tools of any extension.
  EXPECT_EQ(cost("{}"), R"([{"session":"s1","label":"label s1","tools":["b_read","a_find"]}])");
  EXPECT_EQ(cost(R"({"id":"pub.none"})"), "[]");
}

}  // namespace restart_cost_test
}  // namespace morvik::ide
