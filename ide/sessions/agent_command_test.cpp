#include "ide/sessions/agent_command.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testsupport/fake_agent.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using morvik::testing::FakeAgents;
using morvik::testing::TempDir;
using morvik::testing::write_file;
using Args = std::vector<std::string>;

platform::ProgramSearch search_in(const stdfs::path& folder) {
  return platform::ProgramSearch{folder.string(), std::nullopt, std::nullopt};
}

TEST(AgentCliCommand, FindsEachAgentOnThePathAndStartsItDirectly) {
  FakeAgents agents;
  for (AgentKind kind : {AgentKind::claude, AgentKind::codex, AgentKind::gemini}) {
    auto command = agent_cli_command(kind, search_in(agents.bin()), std::nullopt);
    ASSERT_TRUE(command) << command.error();
    EXPECT_EQ(command->program, agents.bin() / agent_kind_word(kind));
    EXPECT_TRUE(command->args.empty());
  }
}

TEST(AgentCliCommand, AMissingProgramIsRefusedWithItsDisplayAndProgramName) {
  TempDir empty;
  struct Case {
    AgentKind kind;
    std::string_view sentence;
  };
  for (const auto& c : std::initializer_list<Case>{
           {AgentKind::claude,
            "Claude Code is not installed on this machine (no `claude` on PATH). Install it from its vendor and sign "
            "in there; the IDE never signs in on its behalf."},
           {AgentKind::gemini,
            "Gemini CLI is not installed on this machine (no `gemini` on PATH). Install it from its vendor and sign "
            "in there; the IDE never signs in on its behalf."},
       }) {
    auto command = agent_cli_command(c.kind, search_in(empty.path()), std::nullopt);
    ASSERT_FALSE(command);
    EXPECT_EQ(command.error(), c.sentence);
  }
}

TEST(AgentCliCommand, TheShellIsAlwaysFound) {
  TempDir empty;
  FakeAgents agents;
  const std::string login_shell = (agents.bin() / "gemini").string();
  EXPECT_EQ(agent_cli_command(AgentKind::shell, search_in(empty.path()), login_shell)->program, login_shell);
  // No login shell and no bash on the path: the system's own shell.
  EXPECT_EQ(agent_cli_command(AgentKind::shell, search_in(empty.path()), std::nullopt)->program, "/bin/sh");
  EXPECT_EQ(agent_cli_command(AgentKind::shell, search_in(empty.path()), "/no/such/shell")->program, "/bin/sh");
}

TEST(ReaderArguments, ClaudeCodeAndCodexReadOnlyTheOthersAreRefused) {
  struct Case {
    AgentKind kind;
    Args added;  // empty: refused
  };
  for (const auto& c : std::initializer_list<Case>{
           {AgentKind::claude,
            {"--permission-mode", "plan", "--tools",
             "Read,Grep,Glob,WebSearch,ToolSearch,ExitPlanMode,AskUserQuestion"}},
           {AgentKind::codex, {"--sandbox", "read-only"}},
           {AgentKind::gemini, {}},
           {AgentKind::shell, {}},
       }) {
    Args args{"own"};
    auto result = reader_arguments(c.kind, args);
    Args expected{"own"};
    expected.insert(expected.end(), c.added.begin(), c.added.end());
    EXPECT_EQ(args, expected) << agent_kind_word(c.kind);
    if (c.added.empty()) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(),
                "Only Claude Code or Codex can be asked about a file: each has a mode of its own that only reads.");
    } else {
      EXPECT_TRUE(result);
    }
  }
}

TEST(OrchestratorCommandAdditions, BelowTheMainLevelNothingCanWrite) {
  struct Case {
    OrchestratorLevel level;
    AgentKind kind;
    Args added;
    bool refused;
  };
  for (const auto& c : std::initializer_list<Case>{
           {OrchestratorLevel::main, AgentKind::claude, {}, false},
           {OrchestratorLevel::main, AgentKind::gemini, {}, false},
           {OrchestratorLevel::project, AgentKind::codex, {"--sandbox", "read-only"}, false},
           {OrchestratorLevel::repository, AgentKind::codex, {"--sandbox", "read-only"}, false},
           {OrchestratorLevel::project, AgentKind::shell, {}, false},
           {OrchestratorLevel::repository, AgentKind::gemini, {}, true},
       }) {
    Args args{"own"};
    auto result = orchestrator_command_additions(c.level, c.kind, args);
    Args expected{"own"};
    expected.insert(expected.end(), c.added.begin(), c.added.end());
    EXPECT_EQ(args, expected);
    EXPECT_EQ(result.has_value(), !c.refused);
    if (c.refused) {
      EXPECT_EQ(result.error(),
                "A project's or a repository's orchestrator runs on Claude Code or Codex, which can be started "
                "without any way to write; Gemini CLI cannot yet.");
    }
  }
}

TEST(OrchestratorCommandAdditions, ClaudeCodeGetsReadingToolsAndOneReaderSubAgent) {
  Args args;
  ASSERT_TRUE(orchestrator_command_additions(OrchestratorLevel::project, AgentKind::claude, args));
  ASSERT_EQ(args.size(), 4u);
  EXPECT_EQ(args[0], "--tools");
  EXPECT_EQ(args[1], "Read,Grep,Glob,WebSearch,WebFetch,ToolSearch,AskUserQuestion,Task");
  EXPECT_EQ(args[2], "--agents");
  // One compact JSON argument, members in their order.
  const auto agents = nlohmann::ordered_json::parse(args[3]);
  EXPECT_EQ(agents.dump(), args[3]);
  const auto& reader = agents.at("morvik-reader");
  EXPECT_EQ(agents.size(), 1u);
  EXPECT_EQ(reader.at("description"),
            "Reads and searches files and the web for an orchestrator, and gives back a short summary of what it "
            "found. Changes nothing.");
  EXPECT_EQ(reader.at("prompt"),
            "You read and search for the orchestrator that sent you: files, folders and web pages. Give back a "
            "short, exact summary of what you found, with paths and line numbers where they matter, and nothing "
            "else. You change nothing.");
  EXPECT_EQ(reader.at("tools"), nlohmann::ordered_json({"Read", "Grep", "Glob", "WebFetch"}));
  EXPECT_EQ(reader.at("model"), "haiku");
  std::vector<std::string> keys;
  for (const auto& [key, value] : reader.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"description", "prompt", "tools", "model"}));
}

TEST(ClaudeProjectsFolder, EveryCharacterOtherThanAsciiLettersAndDigitsBecomesOneDash) {
  EXPECT_EQ(claude_projects_folder("/home/ann/my app.v2/é", stdfs::path("/h/.claude")),
            stdfs::path("/h/.claude/projects/-home-ann-my-app-v2--"));
  EXPECT_EQ(claude_projects_folder("/w", std::nullopt, stdfs::path("/home/ann")),
            stdfs::path("/home/ann/.claude/projects/-w"));
  EXPECT_EQ(claude_projects_folder("/w", std::nullopt, std::nullopt), std::nullopt);
}

TEST(ContinueArguments, ClaudeCodeContinuesOnlyWhenATranscriptIsKept) {
  TempDir home;
  const stdfs::path work = "/work/shop";
  const stdfs::path transcripts = home / ".claude" / "projects" / "-work-shop";
  const auto args = [&] { return continue_arguments(AgentKind::claude, work, std::nullopt, home.path()); };

  EXPECT_EQ(args(), Args{}) << "no transcript folder";
  write_file(transcripts / "settings.json", "{}");
  write_file(transcripts / ".jsonl", "");
  write_file(transcripts / "old.JSONL", "");
  EXPECT_EQ(args(), Args{}) << "only .json, a bare .jsonl and an upper-case extension";
  write_file(transcripts / "5d0c.jsonl", "{}\n");
  EXPECT_EQ(args(), Args{"--continue"});

  // The account's own Claude Code home is looked at instead of the user's.
  TempDir account;
  EXPECT_EQ(continue_arguments(AgentKind::claude, work, account.path(), home.path()), Args{});
}

TEST(ContinueArguments, CodexResumesOnlyBesideItsMarkerFile) {
  TempDir folder;
  EXPECT_EQ(continue_arguments(AgentKind::codex, folder.path(), std::nullopt, std::nullopt), Args{});
  stdfs::create_directory(folder / ".morvik-codex");
  EXPECT_EQ(continue_arguments(AgentKind::codex, folder.path(), std::nullopt, std::nullopt), Args{})
      << "a folder of that name is no marker";
  stdfs::remove(folder / ".morvik-codex");
  write_file(folder / ".morvik-codex", k_codex_marker_text);
  EXPECT_EQ(continue_arguments(AgentKind::codex, folder.path(), std::nullopt, std::nullopt),
            (Args{"resume", "--last"}));
  EXPECT_EQ(continue_arguments(AgentKind::gemini, folder.path(), std::nullopt, std::nullopt), Args{});
  EXPECT_EQ(k_codex_marker_text.size(), 73u);
}

}  // namespace
}  // namespace morvik::ide
