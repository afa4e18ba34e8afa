#include "ide/sessions/agent_command_line.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "ide/sessions/models_file.hpp"
#include "platform/child_runner.hpp"
#include "testsupport/fake_agent.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using morvik::testing::FakeAgents;
using morvik::testing::read_file;
using morvik::testing::TempDir;
using morvik::testing::write_file;
using Args = std::vector<std::string>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

constexpr std::string_view k_id = "0b7c5a1e-4f3d-4a2b-9c8d-7e6f5a4b3c2d";
// What the fixture's id maker returns. It differs from `k_id`, so a test can tell a freshly made
// id from one that the arguments named.
constexpr std::string_view k_new_id = "11111111-2222-4333-8444-555555555555";

// One launch's command line with the tables it writes into.
struct Launch {
  // An empty folder until a test writes "models.json" into it, so by default no saved model choice
  // adds arguments.
  TempDir data;
  ModelTable running;
  RememberedConversations conversations;
  CommandLineInputs inputs;

  Launch() {
    inputs.data_folder = data.path();
    // A fixed id in place of a random one lets the tests compare complete argument lists.
    inputs.make_conversation_id = [] { return std::string(k_new_id); };
  }

  // Runs the composition with a fixed session id and label. The program's own argument is the word
  // "own", which therefore leads each expected list. "/bin/agent" is not a command prompt, so
  // nothing is blanked or measured here. The tables are passed by reference and can be inspected
  // afterwards, also when the composition fails.
  std::expected<AgentArguments, std::string> compose(AgentKind agent, SessionRole role, Args extra,
                                                     std::optional<ModelEffort> caller = std::nullopt,
                                                     stdfs::path cwd = "/work/shop") {
    const LaunchSubject subject{"s-run-7", role, agent, "Claude Code · shop", std::move(cwd)};
    return compose_agent_arguments(subject, AgentCommand{"/bin/agent", {"own"}}, std::move(extra), caller, inputs,
                                   {running, conversations});
  }
  std::optional<std::string> remembered() { return remembered_conversation(conversations, "s-run-7"); }
};

TEST(AgentArguments, AFreshClaudeCodeConversationGetsItsOwnIdBeforeTheFirstMessage) {
  Launch launch;
  write_file(launch.data / "models.json", R"({"claude": {"model": "opus", "effort": "high"}})");
  auto out = launch.compose(AgentKind::claude, SessionRole::agent, {"fix the tests"});
  ASSERT_TRUE(out) << out.error();
  // Shows the order of the stages: own word, saved model and effort, new conversation id, then the
  // message. The message must stay behind the id pair.
  EXPECT_EQ(out->args, (Args{"own", "--model", "opus", "--effort", "high", "--session-id", std::string(k_new_id),
                             "fix the tests"}));
  EXPECT_FALSE(out->resumes);
  EXPECT_EQ(launch.remembered(), k_new_id);
  EXPECT_EQ(session_pair_lookup(launch.running, "s-run-7"), (ModelEffort{"opus", "high"}));
}

// No model is saved or given in these cases, so each expected list is "own" plus the conversation
// words. The id is remembered when the arguments name a conversation to resume or when a new id is
// made. Flags without an id, such as "-r" alone, resume without anything to remember.
TEST(AgentArguments, ConversationRulesOfClaudeCodeAndCodex) {
  struct Case {
    std::string_view label;
    AgentKind agent;
    Args extra;
    Args args;  // after "own"
    // Compared with both the table and the returned `conversation`, which must agree.
    std::optional<std::string> remembered;
    bool resumes;
  };
  const std::string id(k_id);
  const std::string fresh(k_new_id);
  for (const auto& c : std::initializer_list<Case>{
           {"named resume", AgentKind::claude, {"--resume", id}, {"--resume", id}, id, true},
           {"-r alone", AgentKind::claude, {"-r"}, {"-r"}, std::nullopt, true},
           {"continue", AgentKind::claude, {"--continue"}, {"--continue"}, std::nullopt, true},
           {"own session id", AgentKind::claude, {"--session-id", id}, {"--session-id", id}, std::nullopt, false},
           {"no message", AgentKind::claude, {}, {"--session-id", fresh}, fresh, false},
           {"resume with an id, uppercase",
            AgentKind::claude,
            {"--resume", "0B7C5A1E-4F3D-4A2B-9C8D-7E6F5A4B3C2D"},
            {"--resume", "0B7C5A1E-4F3D-4A2B-9C8D-7E6F5A4B3C2D"},
            "0B7C5A1E-4F3D-4A2B-9C8D-7E6F5A4B3C2D",
            true},
           {"codex named resume", AgentKind::codex, {"resume", id}, {"resume", id}, id, true},
           {"codex resume last", AgentKind::codex, {"resume", "--last"}, {"resume", "--last"}, std::nullopt, true},
           {"codex message", AgentKind::codex, {"fix it"}, {"fix it"}, std::nullopt, false},
           {"gemini", AgentKind::gemini, {"--resume", id}, {"--resume", id}, std::nullopt, false},
       }) {
    // A new fixture per case, because all of them use the same session id and an id left by one
    // case would show up in the next.
    Launch launch;
    auto out = launch.compose(c.agent, SessionRole::agent, c.extra);
    ASSERT_TRUE(out) << c.label;
    Args expected{"own"};
    expected.insert(expected.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(out->args, expected) << c.label;
    EXPECT_EQ(launch.remembered(), c.remembered) << c.label;
    EXPECT_EQ(out->conversation, c.remembered) << c.label;
    EXPECT_EQ(out->resumes, c.resumes) << c.label;
  }
}

// Both a saved model and a caller's choice are offered, to show that the role overrules them.
// "--continue" still reaches the program as a plain argument, but it does not count as resuming
// and no id is made.
TEST(AgentArguments, ServicesAndTerminalsGetNoModelNoConversationAndNeverResume) {
  for (SessionRole role : {SessionRole::service, SessionRole::terminal}) {
    Launch launch;
    write_file(launch.data / "models.json", R"({"claude": {"model": "opus"}})");
    auto out = launch.compose(AgentKind::claude, role, {"--continue"}, ModelEffort{"opus", "max"});
    ASSERT_TRUE(out);
    EXPECT_EQ(out->args, (Args{"own", "--continue"}));
    EXPECT_FALSE(out->resumes);
    EXPECT_EQ(launch.remembered(), std::nullopt);
    EXPECT_EQ(session_pair_lookup(launch.running, "s-run-7"), std::nullopt);
  }
}

// The rule receives "--continue" and returns a text without it. The conversation step then sees an
// ordinary first message, adds a new id and reports that nothing is resumed. This fails if the id
// is settled before the rule runs.
TEST(AgentArguments, AHandOverReplacesContinueWithANewConversation) {
  Launch launch;
  launch.inputs.endpoint_set = true;
  launch.inputs.main_state_reachable = true;
  Args seen;
  launch.inputs.continue_or_hand_over = [&](Args extra) {
    seen = extra;
    return Args{"[from the Morvik IDE] This is a new conversation for Claude Code · shop."};
  };
  auto out = launch.compose(AgentKind::claude, SessionRole::orchestrator, {"--continue"});
  ASSERT_TRUE(out);
  EXPECT_EQ(seen, Args{"--continue"});
  EXPECT_EQ(out->args, (Args{"own", "--session-id", std::string(k_new_id),
                             "[from the Morvik IDE] This is a new conversation for Claude Code · shop."}));
  EXPECT_FALSE(out->resumes);

  // Without the main state's back-reference the rule is skipped.
  Launch early;
  // The endpoint is set but `main_state_reachable` keeps its default of false, which alone must be
  // enough to keep the rule from being called. "--continue" then passes through untouched.
  early.inputs.endpoint_set = true;
  early.inputs.continue_or_hand_over = [](Args) -> Args {
    ADD_FAILURE() << "called too early";
    return {};
  };
  EXPECT_EQ(early.compose(AgentKind::claude, SessionRole::agent, {"--continue"})->args, (Args{"own", "--continue"}));
}

TEST(AgentArguments, APreparedClaudeCodeSessionNamesItsFilesLast) {
  Launch launch;
  launch.inputs.endpoint_set = true;
  launch.inputs.prepare_session = [] {
    return std::expected<std::optional<PreparedSessionFiles>, std::string>(
        PreparedSessionFiles{"/data/sessions/s-run-7.settings.json", "/data/sessions/s-run-7.mcp.json"});
  };
  // The choice has an effort and no model, so "--effort max" appears without a "--model" pair.
  auto out = launch.compose(AgentKind::claude, SessionRole::agent, {"go"}, ModelEffort{std::nullopt, "max"});
  ASSERT_TRUE(out);
  EXPECT_EQ(out->args,
            (Args{"own", "--effort", "max", "--session-id", std::string(k_new_id), "go", "--settings",
                  "/data/sessions/s-run-7.settings.json", "--mcp-config", "/data/sessions/s-run-7.mcp.json"}));
}

// Preparation runs after the model choice and the conversation id are recorded. Its error is
// handed on word for word, and both tables keep their entries.
TEST(AgentArguments, AFailedPreparationStopsTheLaunchButKeepsWhatWasRecorded) {
  Launch launch;
  launch.inputs.endpoint_set = true;
  launch.inputs.prepare_session = [] {
    return std::expected<std::optional<PreparedSessionFiles>, std::string>(
        std::unexpect, "the connectors of shop could not be prepared");
  };
  auto out = launch.compose(AgentKind::claude, SessionRole::agent, {"go"}, ModelEffort{"opus", std::nullopt});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "the connectors of shop could not be prepared");
  EXPECT_EQ(session_pair_lookup(launch.running, "s-run-7"), (ModelEffort{"opus", std::nullopt}));
  EXPECT_EQ(launch.remembered(), k_new_id);
}

// The endpoint makes the update switch appear, after the model arguments and before "resume
// --last". The marker depends on the role: the orchestrator's folder gets one and the agent's does
// not.
TEST(AgentArguments, CodexWithAnEndpointSkipsItsUpdateCheckAndAnOrchestratorLeavesItsMarker) {
  TempDir folder;
  Launch launch;
  launch.inputs.endpoint_set = true;
  write_file(launch.data / "models.json", R"({"codex": {"model": "gpt-5", "effort": "ultra"}})");
  auto out =
      launch.compose(AgentKind::codex, SessionRole::orchestrator, {"resume", "--last"}, std::nullopt, folder.path());
  ASSERT_TRUE(out);
  EXPECT_EQ(out->args, (Args{"own", "-m", "gpt-5", "-c", "model_reasoning_effort=ultra", "-c",
                             "check_for_update_on_startup=false", "resume", "--last"}));
  EXPECT_EQ(read_file(folder / ".morvik-codex"),
            "Codex keeps this orchestrator's conversation; the IDE continues it here.\n");

  // A helper leaves no marker; a folder it cannot write to is passed over.
  TempDir helper;
  ASSERT_TRUE(launch.compose(AgentKind::codex, SessionRole::agent, {}, std::nullopt, helper.path()));
  EXPECT_FALSE(stdfs::exists(helper / ".morvik-codex"));
  // The folder "gone" was not created, so the marker cannot be written there. The launch must
  // succeed all the same.
  EXPECT_TRUE(launch.compose(AgentKind::codex, SessionRole::orchestrator, {}, std::nullopt, helper / "gone"));
}

// The exception leaves the block while the lock is held, which poisons the map. The new id is
// still made, passed on and returned, but it cannot be stored, and the lookup answers none instead
// of failing.
TEST(AgentArguments, APoisonedConversationMapIsPassedOver) {
  Launch launch;
  try {
    auto held = launch.conversations.lock();
    throw std::runtime_error("a holder dies");
  } catch (const std::runtime_error&) {
  }
  auto out = launch.compose(AgentKind::claude, SessionRole::agent, {});
  ASSERT_TRUE(out);
  EXPECT_EQ(out->conversation, k_new_id);
  EXPECT_EQ(launch.remembered(), std::nullopt);
}

TEST(AgentEnvironment, LaterSettingsReplaceEarlierOnesInTheFixedOrder) {
  // The lower-case "claudecode" is there to prove that names compare exactly: it stays while
  // "CLAUDECODE" is removed.
  const Pairs base{{"PATH", "/usr/bin"},        {"CLAUDECODE", "1"},    {"CLAUDE_CODE_ENTRYPOINT", "cli"},
                   {"ANTHROPIC_API_KEY", "sk"}, {"COLORTERM", "24bit"}, {"TEMP", "/tmp"},
                   {"MORVIK_SESSION", "old"},   {"claudecode", "kept"}};
  EnvironmentInputs inputs;
  inputs.session_id = "s-run-7";
  inputs.caller_pairs = {{"PORT", "5173"}};
  inputs.tmp_folder = "/work/shop/.morvik/tmp";
  // CLAUDE_PID is not in `base`, so this also covers the removal of a name that is absent.
  inputs.scrubbed_names = {"CLAUDECODE", "CLAUDE_CODE_ENTRYPOINT", "CLAUDE_PID"};
  inputs.account_unset = {"ANTHROPIC_API_KEY", "CLAUDE_CODE_OAUTH_TOKEN"};
  inputs.account_set = {{"CLAUDE_CONFIG_DIR", "/data/accounts/work"}, {"TEMP", "/account/tmp"}};

  const Pairs env = apply_environment_changes(base, compose_agent_environment(inputs));
  // Three names from `base` are removed. COLORTERM, TEMP and MORVIK_SESSION change their value in
  // place, and the new names follow in the order they were set. TEMP was set twice, first to the
  // temporary folder and then by the account, so the account's value remains.
  EXPECT_EQ(env, (Pairs{{"PATH", "/usr/bin"},
                        {"COLORTERM", "truecolor"},
                        {"TEMP", "/account/tmp"},
                        {"MORVIK_SESSION", "s-run-7"},
                        {"claudecode", "kept"},
                        {"PORT", "5173"},
                        {"TMP", "/work/shop/.morvik/tmp"},
                        {"TMPDIR", "/work/shop/.morvik/tmp"},
                        {"CLAUDE_CONFIG_DIR", "/data/accounts/work"}}));

  // The caller's own session variable wins over the session id; a removal then a setting sets.
  inputs.caller_pairs = {{"MORVIK_SESSION", "mine"}, {"CLAUDE_PID", "9"}};
  inputs.tmp_folder.reset();
  const auto changes = compose_agent_environment(inputs);
  const Pairs second = apply_environment_changes(base, changes);
  EXPECT_EQ(std::find(second.begin(), second.end(), std::pair<std::string, std::string>{"MORVIK_SESSION", "mine"}) !=
                second.end(),
            true);
  EXPECT_EQ(std::count_if(second.begin(), second.end(), [](const auto& p) { return p.first == "CLAUDE_PID"; }), 1);
  // Holds the rule that a set name is not also listed for removal. Without it the result would
  // depend on which list a process starter applies first.
  for (const auto& [name, value] : changes.set) {
    EXPECT_EQ(std::count(changes.remove.begin(), changes.remove.end(), name), 0) << name;
  }
}

// The message mixes quotes, an ampersand, a line end, a variable, backticks, a star and a percent
// sign. It must arrive as one unchanged argument, which shows that no shell reads it on the way
// and that blanking is kept to command prompts.
TEST(AgentCommandLine, TheAgentReceivesExactlyTheComposedArgumentsAndEnvironment) {
  FakeAgents agents;
  auto command =
      agent_cli_command(AgentKind::claude, platform::ProgramSearch{agents.bin().string(), {}, {}}, std::nullopt);
  ASSERT_TRUE(command);
  Launch launch;
  const std::string message = "Fix \"the tests\" & the docs;\nthen $HOME `tell` me * 100%";
  const LaunchSubject subject{"s-run-7", SessionRole::agent, AgentKind::claude, "Claude Code · shop",
                              launch.data.path()};
  auto args = compose_agent_arguments(subject, *command, {message}, ModelEffort{"opus", "xhigh"}, launch.inputs,
                                      {launch.running, launch.conversations});
  ASSERT_TRUE(args);
  EnvironmentInputs env;
  env.session_id = subject.id;
  env.scrubbed_names = {"CLAUDECODE"};
  env.account_set = {{"CLAUDE_CONFIG_DIR", "/data/accounts/work"}};
  const auto changes = compose_agent_environment(env);

  ::setenv("CLAUDECODE", "1", 1);
  // CLAUDECODE was just set in this process, so its absence in the child below comes from
  // `env_remove` and not from a clean starting environment.
  platform::Command child;
  child.program = command->program.string();
  child.args = args->args;
  child.cwd = subject.cwd;
  child.env_remove = changes.remove;
  child.env_set = changes.set;
  // The wait is limited to 20 seconds, so a child that hangs ends in a failed test instead of a
  // stuck run.
  auto ran = platform::spawn_child_captured(std::move(child), std::chrono::seconds(20));
  ::unsetenv("CLAUDECODE");
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(ran->status, 0u) << ran->stderr_bytes;

  auto run = agents.wait_for_run("claude");
  ASSERT_TRUE(run);
  EXPECT_EQ(run->args, (Args{"--model", "opus", "--effort", "xhigh", "--session-id", std::string(k_new_id), message}));
  EXPECT_EQ(run->cwd, subject.cwd);
  EXPECT_EQ(run->env_value("MORVIK_SESSION"), "s-run-7");
  EXPECT_EQ(run->env_value("COLORTERM"), "truecolor");
  EXPECT_EQ(run->env_value("CLAUDE_CONFIG_DIR"), "/data/accounts/work");
  EXPECT_EQ(run->env_value("CLAUDECODE"), std::nullopt);
}

// The cases cover the edges of cutting the extension: mixed case, no extension, a longer name that
// begins with "cmd", a leading dot, two extensions and the parent folder name.
TEST(CommandPromptRules, WhichProgramsAreCommandPrompts) {
  struct Case {
    std::string_view program;
    bool prompt;
  };
  for (const auto& c : std::initializer_list<Case>{
           {"C:/Windows/System32/CMD.EXE", true},
           {"cmd.com", true},
           {"/usr/local/bin/cmd", true},
           {"Cmd", true},
           {"cmdline.exe", false},
           {".cmd", false},
           {"cmd.x.exe", false},
           {"..", false},
       }) {
    EXPECT_EQ(is_command_prompt_program(stdfs::path(c.program)), c.prompt) << c.program;
  }
}

TEST(CommandPromptRules, BlankingKeepsEveryLengthAndLeavesFlagsAlone) {
  Args args{"say \"hi\" & go", "-p&x|y", "", "50% ^up! <a>|b\r\n", "naïve — ok"};
  const Args before = args;
  blank_for_command_prompt(args);
  // One space stands for each blanked character. In "50% ^up!" the percent sign, the existing
  // space and the caret give three spaces before "up". The flag keeps its "&" and "|", and the
  // multi-byte characters are untouched because none of their bytes equals a blanked one.
  EXPECT_EQ(args, (Args{"say  hi    go", "-p&x|y", "", "50   up   a  b  ", "naïve — ok"}));
  for (std::size_t i = 0; i < args.size(); ++i) EXPECT_EQ(args[i].size(), before[i].size());
}

// The program's own words pass as they are, while the message and the flag's value "a&b" are
// blanked. "-c" stays because it begins with a dash.
TEST(CommandPromptRules, ALaunchThroughTheCommandPromptIsBlankedAndMeasuredBeforeItsMarkerIsWritten) {
  Launch launch;
  TempDir cwd;
  const LaunchSubject subject{"s-run-7", SessionRole::orchestrator, AgentKind::codex, "Codex · shop", cwd.path()};
  const AgentCommand prompt{"/opt/tools/CMD.EXE", {"/d", "/c", "/opt/tools/codex.cmd"}};
  auto out = compose_agent_arguments(subject, prompt, {"say \"hi\" & go", "-c", "a&b"}, std::nullopt, launch.inputs,
                                     {launch.running, launch.conversations});
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->args, (Args{"/d", "/c", "/opt/tools/codex.cmd", "say  hi    go", "-c", "a b"}));
  // The accepted launch left a marker. It is removed so that the check at the end speaks for the
  // refused launch alone.
  std::filesystem::remove(cwd / ".morvik-codex");

  auto refused = compose_agent_arguments(subject, prompt, {std::string(8000, 'x')}, std::nullopt, launch.inputs,
                                         {launch.running, launch.conversations});
  ASSERT_FALSE(refused);
  // The 8057 adds up as 18 + 3 for the program, 5 each for "/d" and "/c", 20 + 3 for the path of
  // "codex.cmd" and 8000 + 3 for the message.
  EXPECT_TRUE(refused.error().starts_with("Codex · shop was not started: its command line would be 8057 characters"))
      << refused.error();
  EXPECT_FALSE(stdfs::exists(cwd / ".morvik-codex"));
}

TEST(CommandPromptRules, ACommandLineOfExactly8000Passes) {
  const stdfs::path program = "/bin/cmd";  // 8 bytes + 3
  // The argument has 7986 bytes. With its 3 extra it counts 7989, and the program's 11 bring the
  // total to exactly 8000.
  const Args fits{std::string(8000 - 11 - 3, 'x')};
  EXPECT_EQ(command_line_length(program, fits), 8000u);
  EXPECT_TRUE(check_command_line_length("Codex · shop", program, fits));

  // Splits the words over two arguments to show that each one costs 3 more: 11 for the program, 4
  // for "a" and 7983 + 3 for the rest make 8001, one over the limit.
  const Args over{"a", std::string(8000 - 11 - 4 - 3 + 1, 'x')};
  auto refused = check_command_line_length("Codex · shop", program, over);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "Codex · shop was not started: its command line would be 8001 characters, more than the 8000 its launcher "
            "can pass. Give it a shorter first message, and keep the rest in a record or the plan for it to read.");
}

}  // namespace
}  // namespace morvik::ide
