// A Claude Code helper started with connectors, end to end: the launch prepares its files, the
// scripted Claude Code reads its settings and runs its hook exactly as written against the real tool
// server, and the key file goes when the session ends.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ide/connection_records/connections_files.hpp"
#include "ide/connections/connections_context.hpp"
#include "ide/connections/connector_gate.hpp"
#include "ide/extensions/library_start.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/mcp/tool_server.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/sessions/claude_version.hpp"
#include "ide/sessions/session_launch.hpp"
#include "ide/sessions/session_test_support.hpp"

namespace morvik::ide {
namespace {

namespace sfs = std::filesystem;
using test::eventually;
using test::SessionRig;

// The exact text the hook is expected to print. The reason is pasted in without JSON escaping, so
// it must hold no quotes, backslashes or line breaks.
std::string ask(std::string_view reason) {
  return R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"ask","permissionDecisionReason":")" +
         std::string(reason) + "\"}}";
}

TEST(SessionHook, AScriptedClaudeCodeGetsTheGatesAnswerThroughItsHookAndItsKeyGoesWithTheSession) {
  SessionRig rig;
  const sfs::path data = rig.dir / "data";
  const sfs::path shop = rig.dir / "shop";
  sfs::create_directories(shop);
  morvik::testing::write_file(data / "projects.json", R"({"projects": [{"name": "Shop", "repositories": [{"path": ")" +
                                                          shop.string() + R"(", "name": "shop"}]}]})");
  // Loaded once projects.json is written; the connections context and the tool server below are
  // both given this same store.
  rig.context->projects = ProjectsStore::load(data);
  const auto inbox = load_inbox(data / "inbox.jsonl");
  auto extensions = std::make_shared<ExtensionsStore>();
  extensions->data_folder = data;
  extensions->folder = data / "extensions";
  extensions->emitter = rig.emitter;
  const auto connections = make_connections_context(data, rig.context->projects, extensions, rig.context->sessions,
                                                    inbox, rig.context->events, rig.emitter);
  Connection board;
  board.connector = "board";
  board.config.server_name = "morvik-board";
  board.config.mcp_server = {"http", "https://board.example/mcp"};
  // The two lists decide the answers expected below: a tool in `read` gets an empty one, a tool in
  // `live` the question with k_live_reason.
  board.config.read = {"mcp__morvik-board__list_cards"};
  board.config.live = {"mcp__morvik-board__publish"};
  // An agent helper without a repository fits a helper session in any repository of the project.
  board.helpers = {{HelperRole::agent, {}}};
  board.added_by = "Ana";
  board.added_at = 7;
  // Filed under "Shop", the name in projects.json, because session_connectors looks a project's
  // connections up by that name.
  ASSERT_TRUE(save_project_connections(data, Connections{"Shop", {}, {board}, {}}));

  // The version is asked once per run: of the scripted Claude Code, unless a test before this one in
  // the same process asked another.
  if (claude_code_version() != "2.1.295 (Claude Code)") GTEST_SKIP() << "this run already knows another Claude Code";

  auto server = ToolServer::start({}, ToolServerReach{.data_folder = data,
                                                      .sessions = rig.context->sessions,
                                                      .terminals = rig.context->terminals,
                                                      .projects = rig.context->projects,
                                                      .connections = connections});
  ASSERT_TRUE(server) << server.error();
  const sfs::path sessions = rig.dir / "data" / "sessions";
  // Set before the launch, which reads the record once near its start: without it the launch
  // prepares no session files and the end watcher gets no key file to remove.
  rig.context->tool_server.set(ToolServerRecord{(*server)->address(), sessions});
  // One tool from each list, then one of a server that no connection here names; the answers are
  // expected in this order.
  rig.agents.set_scenario("claude",
                          "hook mcp__morvik-board__list_cards\nhook mcp__morvik-board__publish\nhook mcp__other__x\n");

  LaunchRequest request;
  request.record.role = SessionRole::agent;
  request.record.agent = AgentKind::claude;
  request.record.repo_path = shop.string();
  request.record.cwd = shop.string();
  request.record.label = "Claude Code \u00b7 shop";
  request.command = AgentCommand{rig.agents.bin() / "claude", {}};
  const auto launched = launch_session(*rig.context, request);
  ASSERT_TRUE(launched) << launched.error();

  const auto run = rig.agents.wait_for_run("claude");
  ASSERT_TRUE(run);
  const sfs::path key_file = sessions / (launched->id + ".gate");
  const auto& args = run->args;
  // Guards the step of four back from the end in the next check.
  ASSERT_GE(args.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(args.end() - 4, args.end()),
            (std::vector<std::string>{"--settings", (sessions / (launched->id + ".settings.json")).string(),
                                      "--mcp-config", (sessions / (launched->id + ".mcp.json")).string()}));
  struct stat st {};
  ASSERT_EQ(::stat(key_file.c_str(), &st), 0);
  // The mask drops the file type bits; 0600 lets the owner alone read and write the key.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The agent runs beside the test, so its answers are polled for until all three are in.
  ASSERT_TRUE(eventually([&] { return run->hook_answers().size() == 3; }));
  EXPECT_EQ(run->hook_answers(), (std::vector<std::string>{"", ask(k_live_reason), "(no hook)"}));

  // Stopping the terminal sets off the end watcher, which holds the key file's path from the
  // launch; the removal is therefore waited for below.
  ASSERT_TRUE(stop_session_terminal(rig.terminals(), launched->id));
  ASSERT_TRUE(rig.ended(launched->id));
  EXPECT_TRUE(eventually([&] { return !sfs::exists(key_file); })) << "the key goes with the session";
  // Only the key goes: the settings file is still there after the end.
  EXPECT_TRUE(sfs::exists(sessions / (launched->id + ".settings.json")));
}

}  // namespace
}  // namespace morvik::ide
