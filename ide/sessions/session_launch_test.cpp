/*
 * Runs real launches against scripted agents and small shell commands, then checks what each
 * launch leaves behind: the registry, the terminal list, the event log, the number of change
 * notices, and the arguments and environment the program received. Each case takes a fresh
 * SessionRig, whose first launch has an id ending in 1. The failing cases break a launch at
 * different steps to show that the earlier steps are undone. What happens beside the test, such as
 * a program's end, is polled for rather than checked at once.
 */
#include "ide/sessions/session_launch.hpp"

#include <gtest/gtest.h>

#include "ide/accounts/account_command_table.hpp"
#include "ide/sessions/conversation_id.hpp"
#include "ide/sessions/session_command_table.hpp"
#include "ide/sessions/session_commands.hpp"
#include "ide/sessions/session_test_support.hpp"
#include "ide/state/state_registry.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using test::Listener;
using test::ScopedEnv;
using test::SessionRig;

// Names a program in the rig's own folder by full path, so an agent installed on the machine is
// not picked up.
AgentCommand fake(SessionRig& rig, std::string_view name) { return AgentCommand{rig.agents.bin() / name, {}}; }

// Makes the folder as well, since the program is started in it. The label is built from the
// agent's display name and the folder's name: a Claude record in wt/claude-1 is "Claude Code ·
// claude-1". started_at is the same moment as the one written in the ids expected below.
Session agent_record(const stdfs::path& cwd, AgentKind agent, SessionRole role = SessionRole::agent) {
  stdfs::create_directories(cwd);
  Session record;
  record.role = role;
  record.agent = agent;
  record.repo_path = cwd.string();
  record.repo_name = cwd.filename().string();
  record.label = std::string(agent_kind_display_name(agent)) + " \u00b7 " + record.repo_name;
  record.cwd = cwd.string();
  record.started_at = 1'741'338'902;
  return record;
}

// The screen's size, as a watch reports it.
std::pair<int, int> rows_and_cols(SessionRig& rig, const std::string& id) {
  // The callback accepts every message, as only the size matters. A watch that fails gives -1 and
  // -1, which no real screen has, so the comparison fails visibly.
  const auto watch =
      watch_session(*rig.context, id, [](const std::string&) -> std::expected<void, std::string> { return {}; });
  return watch ? std::pair<int, int>{watch->rows, watch->cols} : std::pair<int, int>{-1, -1};
}

TEST(SessionLaunch, StartsTheAgentWithItsComposedArgumentsAndEnvironmentAndTellsEveryone) {
  Listener listener;  // outlives the session, which the rig stops at the end
  // Four inherited variables with four fates: CLAUDECODE is scrubbed by the launch,
  // ANTHROPIC_API_KEY is unset by the account, CLAUDE_CONFIG_DIR is unset and set anew, and
  // MORVIK_TEST_KEPT passes through. They are in place before the launch, whose program inherits
  // them.
  ScopedEnv nested("CLAUDECODE", "1");
  ScopedEnv key("ANTHROPIC_API_KEY", "from-the-person");
  ScopedEnv home("CLAUDE_CONFIG_DIR", "/the/person/.claude");
  ScopedEnv kept("MORVIK_TEST_KEPT", "kept");
  SessionRig rig;
  // The request makes no model choice of its own, so the model and effort expected in the
  // arguments can only come from this saved one.
  morvik::testing::write_file(rig.dir / "data" / "models.json", R"({"claude": {"model": "sonnet", "effort": "high"}})");

  LaunchRequest request;
  request.record = agent_record(rig.dir / "wt" / "claude-1", AgentKind::claude);
  request.record.worktree = true;
  request.record.branch = "morvik/claude-1";
  request.command = fake(rig, "claude");
  request.extra = {"Fix the build"};
  request.cols = 100;
  request.rows = 30;
  request.channel = listener.channel();
  // Each pair collides on purpose: the first with the id the launch sets, the second with a pair
  // of the account.
  request.env = {{"MORVIK_SESSION", "from-the-caller"}, {"CALLER_AND_ACCOUNT", "caller"}};
  request.account_env.accounts = {AccountRef{"work", "Claude Code \u00b7 Work", Vendor::claude}};
  request.account_env.unset = {"ANTHROPIC_API_KEY", "CLAUDE_CONFIG_DIR"};
  request.account_env.set = {{"CLAUDE_CONFIG_DIR", "/accounts/claude/work"}, {"CALLER_AND_ACCOUNT", "account"}};
  // The request is copied into the call, so its record and accounts can still be compared below.
  auto launched = launch_session(*rig.context, request);
  ASSERT_TRUE(launched) << launched.error();

  EXPECT_EQ(launched->id, "s20250307-091502-4242-1");
  // 64 characters, all of them lower-case hexadecimal.
  EXPECT_EQ(launched->key.size(), 64u);
  EXPECT_EQ(launched->key.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(launched->accounts, request.account_env.accounts);
  const auto registered = find_session(rig.registry(), launched->id);
  ASSERT_TRUE(registered);
  EXPECT_EQ(registered->key, launched->key);
  EXPECT_TRUE(registered->live);
  // One notice for the whole launch, though it touches several lists.
  EXPECT_EQ(rig.changes(), 1u);

  const auto run = rig.agents.wait_for_run("claude");
  ASSERT_TRUE(run);
  // Checked first because the next line reads index 5.
  ASSERT_EQ(run->args.size(), 7u);
  // The id is new in each run, so it is taken from the arguments and then checked for its form and
  // against the one the launch remembered.
  const std::string conversation = run->args[5];
  EXPECT_EQ(run->args, (std::vector<std::string>{"--model", "sonnet", "--effort", "high", "--session-id", conversation,
                                                 "Fix the build"}));
  EXPECT_TRUE(is_conversation_id(conversation));
  EXPECT_EQ(remembered_conversation(rig.tables().conversations, launched->id), conversation);
  EXPECT_EQ(session_pair_lookup(rig.context->models.running_models, launched->id), (ModelEffort{"sonnet", "high"}));
  EXPECT_EQ(run->cwd, request.record.cwd);

  EXPECT_EQ(run->env_value("COLORTERM"), "truecolor");
  EXPECT_EQ(run->env_value("TERM"), "xterm-256color");
  EXPECT_EQ(run->env_value("MORVIK_SESSION"), "from-the-caller");           // a caller's pair replaces the id
  EXPECT_EQ(run->env_value("CALLER_AND_ACCOUNT"), "account");               // the account's pair comes last
  EXPECT_EQ(run->env_value("CLAUDE_CONFIG_DIR"), "/accounts/claude/work");  // unset, then set
  EXPECT_EQ(run->env_value("ANTHROPIC_API_KEY"), std::nullopt);
  EXPECT_EQ(run->env_value("CLAUDECODE"), std::nullopt);
  EXPECT_EQ(run->env_value("MORVIK_TEST_KEPT"), "kept");

  // U+256D is a rounded box corner, a sign that the agent has drawn its screen. The messages are
  // joined before the search because the output may come in several pieces.
  ASSERT_TRUE(listener.wait_for([](const auto& m) { return Listener::joined(m).find("\u256d") != std::string::npos; }));
  EXPECT_EQ(listener.messages().front()["kind"], "output");
  // Rows come first here, while the request names cols first: 100 columns by 30 rows reads as {30,
  // 100}.
  EXPECT_EQ(rows_and_cols(rig, launched->id), (std::pair<int, int>{30, 100}));

  const auto started = rig.events_of_kind("session-started");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0]["summary"], "Claude Code \u00b7 claude-1 started in its own worktree, on morvik/claude-1.");
  EXPECT_EQ(started[0]["session"], launched->id);
  EXPECT_EQ(started[0]["label"], "Claude Code \u00b7 claude-1");
  EXPECT_EQ(started[0]["repository"], request.record.repo_path);
}

TEST(SessionLaunch, AStartThatFailsLeavesNoSessionNoEventAndNoNoticeButUsesItsNumber) {
  SessionRig rig;
  LaunchRequest request;
  request.record = agent_record(rig.dir / "work", AgentKind::codex);
  // Nothing is at this path, so the launch gets as far as starting the terminal, after the record
  // was registered; the checks below thus cover the undoing and not an early refusal.
  request.command = AgentCommand{"/nowhere/codex", {}};
  const auto failed = launch_session(*rig.context, request);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "could not start /nowhere/codex: No such file or directory (os error 2)");
  EXPECT_TRUE(sessions_snapshot(rig.registry()).empty());
  EXPECT_FALSE(find_terminal(rig.terminals(), "s20250307-091502-4242-1"));
  EXPECT_TRUE(rig.events().empty());
  EXPECT_EQ(rig.changes(), 0u);
  // The temporary folder made for the Codex session is tidied away again.
  EXPECT_FALSE(stdfs::exists(rig.dir / "work" / ".morvik"));

  // The same request serves again, since the first call took a copy. The id ends in 2 because the
  // failed launch spent 1.
  request.command = fake(rig, "codex");
  const auto next = launch_session(*rig.context, request);
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(next->id, "s20250307-091502-4242-2");
}

TEST(SessionLaunch, ASessionsFolderThatCannotBeMadeStopsAClaudeCodeStartBeforeItIsRegistered) {
  SessionRig rig;
  // A plain file stands where a parent folder is needed, so making the folder fails with "Not a
  // directory" for every user, which missing permissions would not do for root.
  morvik::testing::write_file(rig.dir / "data" / "not-a-folder", "x");
  const stdfs::path sessions = rig.dir / "data" / "not-a-folder" / "sessions";
  rig.context->tool_server.set(ToolServerRecord{"http://127.0.0.1:5123/mcp", sessions});
  LaunchRequest request;
  request.record = agent_record(rig.dir / "work", AgentKind::claude);
  request.command = fake(rig, "claude");
  // The refusal comes while the arguments are composed, ahead of register_session, so there is no
  // record to take back.
  const auto refused = launch_session(*rig.context, request);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "could not create " + sessions.string() + " (Not a directory (os error 20))");
  EXPECT_TRUE(sessions_snapshot(rig.registry()).empty());
  EXPECT_TRUE(rig.events().empty());
  EXPECT_EQ(rig.changes(), 0u);
}

TEST(SessionLaunch, TheSessionsFolderIsOpenToTheOwnerAlone) {
  SessionRig rig;
  const stdfs::path sessions = rig.dir / "data" / "sessions";
  stdfs::create_directories(sessions);
  // The folder exists already and is open to everybody, so the launch has to tighten it; giving
  // the right mode only to a folder it makes would not pass.
  stdfs::permissions(sessions, stdfs::perms::all);
  rig.context->tool_server.set(ToolServerRecord{"http://127.0.0.1:5123/mcp", sessions});
  LaunchRequest request;
  request.record = agent_record(rig.dir / "work", AgentKind::claude);
  request.command = fake(rig, "claude");
  ASSERT_TRUE(launch_session(*rig.context, request));
  EXPECT_EQ(stdfs::status(sessions).permissions(), stdfs::perms::owner_all);
}

TEST(SessionLaunch, AnUnavailableTerminalListUndoesTheStart) {
  SessionRig rig;
  // The exception leaves while `held` owns the lock. The lock is released on the way out, but the
  // list counts as unavailable from then on, as the refusal below shows.
  try {
    auto held = rig.terminals().terminals.lock();
    throw std::runtime_error("a bug while the list was held");
  } catch (const std::exception&) {
  }
  LaunchRequest request;
  request.record = agent_record(rig.dir / "work", AgentKind::shell, SessionRole::terminal);
  request.command = AgentCommand{"/bin/sh", {"-c", "sleep 30"}};
  // The record is registered before the terminal list is needed, so an empty registry afterwards
  // shows that it was removed again.
  const auto refused = launch_session(*rig.context, request);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the terminal list is unavailable");
  EXPECT_TRUE(sessions_snapshot(rig.registry()).empty());
  EXPECT_FALSE(find_terminal(rig.terminals(), "s20250307-091502-4242-1"));
  EXPECT_TRUE(rig.events().empty());
  EXPECT_EQ(rig.changes(), 0u);
}

TEST(SessionLaunch, ACodexHelperGetsItsOwnTemporaryFolderAndNoUpdateCheck) {
  SessionRig rig;
  // With a tool server set, the Codex arguments still hold only the update setting, while a Claude
  // Code launch also gets its session files.
  rig.context->tool_server.set(ToolServerRecord{"http://127.0.0.1:5123/mcp", rig.dir / "data" / "sessions"});
  LaunchRequest request;
  request.record = agent_record(rig.dir / "work", AgentKind::codex);
  request.command = fake(rig, "codex");
  const auto launched = launch_session(*rig.context, request);
  ASSERT_TRUE(launched) << launched.error();
  const auto run = rig.agents.wait_for_run("codex");
  ASSERT_TRUE(run);
  EXPECT_EQ(run->args, (std::vector<std::string>{"-c", "check_for_update_on_startup=false"}));
  EXPECT_EQ(run->env_value("MORVIK_SESSION"), launched->id);
  const std::string tmp = (rig.dir / "work" / ".morvik" / "tmp").string();
  // Programs differ in which of the three names they read, so all of them must point to the same
  // folder.
  for (const char* name : {"TEMP", "TMP", "TMPDIR"}) EXPECT_EQ(run->env_value(name), tmp) << name;
  // The "*" pattern makes git ignore everything in the folder, the .gitignore itself included.
  EXPECT_EQ(morvik::testing::read_file(stdfs::path(tmp) / ".gitignore"),
            "# Codex's temporary files while a Morvik session works here; never part of a change.\n*\n");
}

// Runs the same Codex launch in both roles, so that a difference can only come from the role.
TEST(SessionLaunch, TerminalsAndServicesGetNoModelNorTemporaryFolderAndOnlyTerminalsAreRecorded) {
  struct Case {
    SessionRole role;
    std::vector<std::string> kinds;  // recorded in the event log
  };
  for (const Case& c :
       {Case{SessionRole::terminal, {"session-started", "session-ended"}}, Case{SessionRole::service, {}}}) {
    SCOPED_TRACE(std::string(session_role_word(c.role)));
    SessionRig rig;
    // A saved choice is there to be ignored: empty arguments show that neither role takes it up.
    morvik::testing::write_file(rig.dir / "data" / "models.json", R"({"codex": {"model": "o3", "effort": "high"}})");
    LaunchRequest request;
    request.record = agent_record(rig.dir / "work", AgentKind::codex, c.role);
    request.command = fake(rig, "codex");
    // Both sizes are below the least allowed: 0 columns and 1 row each become 2.
    request.cols = 0;
    request.rows = 1;
    const auto launched = launch_session(*rig.context, request);
    ASSERT_TRUE(launched) << launched.error();
    const auto run = rig.agents.wait_for_run("codex");
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->args.empty());
    EXPECT_FALSE(stdfs::exists(rig.dir / "work" / ".morvik"));
    EXPECT_FALSE(session_pair_lookup(rig.context->models.running_models, launched->id));
    EXPECT_EQ(rows_and_cols(rig, launched->id), (std::pair<int, int>{2, 2}));
    EXPECT_EQ(rig.changes(), 1u);

    ASSERT_TRUE(stop_session(*rig.context, launched->id));
    ASSERT_TRUE(rig.ended(launched->id));
    std::vector<std::string> kinds;
    // The list is rebuilt on each poll, or records would pile up. Comparing with >= lets an
    // unexpected extra record reach the exact check below, where it shows up by name.
    ASSERT_TRUE(test::eventually([&] {
      kinds.clear();
      for (const auto& e : rig.events()) kinds.push_back(e["kind"]);
      return kinds.size() >= c.kinds.size();
    }));
    EXPECT_EQ(kinds, c.kinds);
    if (c.role == SessionRole::terminal) {
      EXPECT_EQ(rig.events()[0]["summary"], "Codex \u00b7 work started.");
    }
  }
}

TEST(SessionLaunch, AProgramThatEndsAtOnceIsRecordedAsStartedBeforeItsEnd) {
  SessionRig rig;
  // The order of start and end is a race between the launch and the watcher, so one good run would
  // prove little; the launch is repeated.
  for (int i = 0; i < 5; ++i) {
    LaunchRequest request;
    // A terminal rather than a service, because a service's start and end are not written to the
    // log.
    request.record = agent_record(rig.dir / "work", AgentKind::shell, SessionRole::terminal);
    request.command = AgentCommand{"/bin/sh", {"-c", "exit 3"}};
    const auto launched = launch_session(*rig.context, request);
    ASSERT_TRUE(launched) << launched.error();
    ASSERT_TRUE(rig.ended(launched->id));
    // The code reaches the registry through mark_ended in the end context.
    EXPECT_EQ(find_session(rig.registry(), launched->id)->exit_code, 3);
  }
  // Five launches with two records each make 10. The loop below takes them in pairs, a start at
  // each even index and its own end right after it.
  ASSERT_TRUE(test::eventually([&] { return rig.events().size() == 10; }));
  const auto events = rig.events();
  for (std::size_t i = 0; i < events.size(); i += 2) {
    EXPECT_EQ(events[i]["kind"], "session-started");
    EXPECT_EQ(events[i + 1]["kind"], "session-ended");
    EXPECT_EQ(events[i + 1]["summary"], "Shell \u00b7 work ended with exit code 3.");
    EXPECT_EQ(events[i]["session"], events[i + 1]["session"]);
  }
}

TEST(SessionLaunch, SignInTerminalsAndServiceProgramsRunAsUnrecordedServices) {
  SessionRig rig;
  StateRegistry states;
  register_session_states(states, rig.context);
  // Takes the starter from the state registry by its type instead of calling start_program_session
  // directly, so the registration is covered as well.
  const auto starter = states.get<ProgramSessionStarter>();
  ASSERT_TRUE(starter);
  // The folder does not exist yet, and two of its parents are missing too; the start has to make
  // them all.
  ProgramSession sign_in{"github", "Sign in to GitHub", rig.dir / "accounts" / "github" / "work",
                         platform::ResolvedProgram{"/bin/sh", {"-c", "echo signing in; sleep 30"}}, AccountEnv{}};
  // The accounts carry no variables here: they are only expected back on the record.
  sign_in.env.accounts = {AccountRef{"work", "GitHub \u00b7 Work", Vendor::github}};
  const auto signing = starter->start(sign_in);
  ASSERT_TRUE(signing) << signing.error();
  EXPECT_TRUE(stdfs::is_directory(sign_in.folder));
  EXPECT_EQ(signing->role, SessionRole::service);
  EXPECT_EQ(signing->agent, AgentKind::shell);
  EXPECT_EQ(signing->repo_name, "github");
  EXPECT_EQ(signing->label, "Sign in to GitHub");
  EXPECT_EQ(signing->cwd, sign_in.folder.string());
  EXPECT_EQ(signing->accounts, sign_in.env.accounts);
  EXPECT_EQ(rows_and_cols(rig, signing->id), (std::pair<int, int>{30, 110}));

  // A real repository is needed because the branch is asked of git.
  morvik::testing::make_repository(rig.dir / "shop");
  const auto own = start_session_in_folder(*rig.context, rig.dir / "shop", rig.dir / "shop", "Preview \u00b7 shop",
                                           AgentCommand{"/bin/sh", {"-c", "sleep 30"}}, {});
  ASSERT_TRUE(own) << own.error();
  EXPECT_FALSE(own->worktree);
  EXPECT_EQ(own->branch, "main");
  EXPECT_EQ(rows_and_cols(rig, own->id), (std::pair<int, int>{30, 120}));
  // The same folder with a slash at its end: the paths are compared as text, so this counts as a
  // worktree.
  const auto elsewhere =
      start_session_in_folder(*rig.context, rig.dir / "shop", (rig.dir / "shop").string() + "/", "Preview \u00b7 shop",
                              AgentCommand{"/bin/sh", {"-c", "sleep 30"}}, {});
  ASSERT_TRUE(elsewhere) << elsewhere.error();
  EXPECT_TRUE(elsewhere->worktree);

  // A service's end is told to the log's listeners (a preview hears that its server stopped), and
  // still not written.
  // What the listener heard outlives the test: the rig's own stops are told too, as it goes.
  struct Heard {
    // The end is told from outside the test's own flow while the test reads the list, so both
    // sides take the lock.
    std::mutex mutex;
    std::vector<std::string> sessions;
  };
  const auto heard = std::make_shared<Heard>();
  rig.context->events->subscribe({"session-ended"}, [heard](const Event& e) {
    std::lock_guard lock(heard->mutex);
    heard->sessions.push_back(e.session.value_or(""));
  });
  (void)stop_session_terminal(rig.terminals(), own->id);
  // The lock is held for one comparison at a time, so the listener can add its entry between
  // polls.
  EXPECT_TRUE(eventually([&] {
    std::lock_guard lock(heard->mutex);
    return heard->sessions == std::vector<std::string>{own->id};
  }));
  EXPECT_TRUE(rig.events().empty());
  // Three starts and the one end so far: the sign-in and the second service are still running.
  EXPECT_EQ(rig.changes(), 4u);
}

}  // namespace
}  // namespace morvik::ide
