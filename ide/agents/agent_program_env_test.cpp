/*
 * Checks the environment rules on plain lists and then on a real child process, the choice of
 * bash, the vendor words and the capability entry for Claude Code. Tests that depend on the
 * environment change this process's own variables through ScopedEnv and use small scripts in a
 * temporary folder as programs. Those variables belong to the whole process, so such tests must
 * not run at the same time within one process.
 */
#include "ide/agents/agent_program_env.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <sstream>

#include "common/json/read.hpp"
#include "ide/accounts/account_env.hpp"
#include "ide/agents/agent_vendor.hpp"
#include "ide/c2/claude_capabilities.hpp"
#include "platform/child_runner.hpp"
#include "platform/find_program.hpp"
#include "platform/process.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;

// Sets variables of this process for one test and puts the old values back.
class ScopedEnv {
 public:
  ScopedEnv(std::initializer_list<std::pair<std::string, std::optional<std::string>>> values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name.c_str());
      // The text is copied because a later setenv or unsetenv may invalidate the pointer getenv
      // gave; nullopt records that the name was unset.
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      set(name, value);
    }
  }
  ~ScopedEnv() {
    // Goes backwards so that a name listed twice ends at its first value: with X=a and the entries
    // X=1, X=2, the saved values are a and 1, restored as 1 and then a.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) set(it->first, it->second);
  }

 private:
  static void set(const std::string& name, const std::optional<std::string>& value) {
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

stdfs::path executable(const stdfs::path& path, std::string_view script) {
  testing::write_file(path, script);
  ::chmod(path.c_str(), 0755);
  return path;
}

// Repeated by hand in the order of the list under test, since vectors compare element by element;
// a change there needs the same change here.
const std::vector<std::string> k_fixed = {
    "CLAUDECODE",
    "CLAUDE_CODE_CHILD_SESSION",
    "CLAUDE_CODE_ENTRYPOINT",
    "CLAUDE_CODE_EXECPATH",
    "CLAUDE_CODE_MESSAGING_SOCKET",
    "CLAUDE_CODE_MESSAGING_TOKEN",
    "CLAUDE_CODE_SESSION_ATTENDED",
    "CLAUDE_CODE_SESSION_ID",
    "CLAUDE_CODE_SSE_PORT",
    "CLAUDE_PID",
    "CLAUDE_AGENT_SDK_VERSION",
    "CLAUDE_CODE_ENABLE_SDK_FILE_CHECKPOINTING",
};

TEST(AgentProgramEnv, NamesAreTheFixedOnesThenTheSessionMarksOfTheEnvironment) {
  std::vector<std::string> expected = k_fixed;
  expected.push_back("CLAUDE_CODE_DEBUG");
  // The prefix with nothing after it still counts as a mark, and it comes after DEBUG because the
  // order of the environment is kept.
  expected.push_back("CLAUDE_CODE_");
  EXPECT_EQ(agent_context_env_names({
                "PATH=/usr/bin",
                "CLAUDE_CODE_DEBUG=1",
                "CLAUDE_CODE_DEBUG=2",        // named twice, listed once
                "CLAUDECODE=1",               // already among the fixed names
                "CLAUDE_CODE_USE_BEDROCK=1",  // one of the six that configure Claude Code
                "CLAUDE_CODE_GIT_BASH_PATH=/bin/bash",
                "CLAUDE_CODE_MAX_OUTPUT_TOKENS=9",
                "CLAUDE_CODE_=",
                "claude_code_debug=1",  // names compare exactly here
                "ClaudeCode=1",
                "CLAUDE_CODE_\xFF=1",  // not valid UTF-8
                "CLAUDE_PIDS=1",
            }),
            expected);
  EXPECT_EQ(agent_context_env_names({}), k_fixed);
}

TEST(AgentProgramEnv, AChildStartsWithoutTheSurroundingSessionAndUnderItsAccounts) {
  testing::TempDir dir;
  const stdfs::path printer = executable(dir / "print-env", "#!/bin/sh\nexec env\n");
  ScopedEnv env({{"CLAUDECODE", "1"},
                 {"CLAUDE_CODE_ENTRYPOINT", "cli"},
                 {"CLAUDE_CODE_SOMETHING_NEW", "x"},
                 {"CLAUDE_PID", "77"},
                 {"CLAUDE_CODE_USE_BEDROCK", "1"},
                 {"CLAUDE_CODE_GIT_BASH_PATH", "/bin/bash"},
                 {"claude_code_debug", "kept"},
                 {"ANTHROPIC_API_KEY", "sk-in-the-environment"},
                 {"GH_TOKEN", "ghp-in-the-environment"},
                 {"MORVIK_UNRELATED", "kept"}});

  platform::Command command;
  command.program = printer.string();
  // Must come after ScopedEnv, since the names are read from the environment now:
  // CLAUDE_CODE_SOMETHING_NEW is not a fixed name and is only found that way.
  scrub_child_env(command);
  const AccountEnv accounts = account_env_for({{"claude-w", Vendor::claude, "Work", "/acc/claude-w", {}, {}},
                                               {"gh-w", Vendor::github, "Work", "/acc/gh-w", "ann", {}}},
                                              "/home/ann");
  // Added to the names from scrub_child_env, not put in their place. The scrub matches neither
  // ANTHROPIC_API_KEY nor GH_TOKEN, so their absence below depends on these.
  command.env_remove.insert(command.env_remove.end(), accounts.unset.begin(), accounts.unset.end());
  command.env_set.insert(command.env_set.end(), accounts.set.begin(), accounts.set.end());

  auto run = platform::spawn_child_captured(std::move(command), std::chrono::seconds(30));
  ASSERT_TRUE(run) << run.error();
  ASSERT_EQ(run->status, 0u) << run->stderr_bytes;
  std::map<std::string, std::string> seen;
  std::istringstream lines(run->stdout_bytes);
  for (std::string line; std::getline(lines, line);) {
    // Cuts at the first equals sign, so a value that holds another stays whole.
    if (auto eq = line.find('='); eq != std::string::npos) seen[line.substr(0, eq)] = line.substr(eq + 1);
  }
  for (const char* gone : {"CLAUDECODE", "CLAUDE_CODE_ENTRYPOINT", "CLAUDE_CODE_SOMETHING_NEW", "CLAUDE_PID",
                           "ANTHROPIC_API_KEY", "GH_TOKEN"}) {
    EXPECT_FALSE(seen.contains(gone)) << gone;
  }
  EXPECT_EQ(seen["CLAUDE_CODE_USE_BEDROCK"], "1");
  EXPECT_EQ(seen["CLAUDE_CODE_GIT_BASH_PATH"], "/bin/bash");
  EXPECT_EQ(seen["claude_code_debug"], "kept");
  EXPECT_EQ(seen["MORVIK_UNRELATED"], "kept");
  EXPECT_EQ(seen["CLAUDE_CONFIG_DIR"], "/acc/claude-w");
  EXPECT_EQ(seen["GH_CONFIG_DIR"], "/acc/gh-w");
  // Git reads as many numbered pairs as the count says, starting from 0, so a count of 1 makes it
  // take KEY_0 and VALUE_0.
  EXPECT_EQ(seen["GIT_CONFIG_COUNT"], "1");
  EXPECT_EQ(seen["GIT_CONFIG_KEY_0"], "credential.https://github.com.username");
  EXPECT_EQ(seen["GIT_CONFIG_VALUE_0"], "ann");
}

TEST(AgentProgramEnv, BashIsTheNamedFileElseTheOneOnTheSearchPath) {
  testing::TempDir dir;
  const stdfs::path bin = dir / "bin";
  const stdfs::path path_bash = executable(bin / "bash", "#!/bin/sh\n");
  const stdfs::path own_bash = executable(dir / "own" / "bash", "#!/bin/sh\n");
  stdfs::create_directories(dir / "empty");

  // HOME points to an empty folder and both spellings of the npm prefix are unset, so the test
  // machine's own values for them can't influence the lookup.
  ScopedEnv path({{"PATH", bin.string()},
                  {"HOME", (dir / "empty").string()},
                  {"npm_config_prefix", std::nullopt},
                  {"NPM_CONFIG_PREFIX", std::nullopt}});
  struct Case {
    std::optional<std::string> named;
    std::optional<stdfs::path> found;
  };
  for (const Case& c : std::initializer_list<Case>{
           {own_bash.string(), own_bash},
           {(dir / "own").string(), path_bash},      // a folder is passed over
           {(dir / "missing").string(), path_bash},  // so is a missing file
           {std::nullopt, path_bash},
       }) {
    ScopedEnv named({{"CLAUDE_CODE_GIT_BASH_PATH", c.named}});
    EXPECT_EQ(find_git_bash(), c.found) << c.named.value_or("(unset)");
  }
  ScopedEnv nowhere({{"PATH", (dir / "empty").string()}, {"CLAUDE_CODE_GIT_BASH_PATH", std::nullopt}});
  // There is no last resort such as /bin/sh here: with neither source the result is empty.
  EXPECT_FALSE(find_git_bash());
}

TEST(AgentProgramEnv, AgentVendorsReadOnlyTheirFiveNames) {
  EXPECT_EQ(json::read_text<AgentVendor>(R"("copilot")"), AgentVendor::copilot);
  // The column counts the quotes: the six letters of Claude and two quotes make 8.
  EXPECT_EQ(
      json::read_text<AgentVendor>(R"("Claude")").error(),
      "unknown variant `Claude`, expected one of `claude`, `codex`, `gemini`, `copilot`, `shell` at line 1 column 8");
}

TEST(AgentProgramEnv, ClaudeCodeCapabilityEntry) {
  testing::TempDir dir;
  executable(dir / "bin" / "claude", "#!/bin/sh\nexit 0\n");
  stdfs::create_directories(dir / "empty");
  ScopedEnv env({{"PATH", (dir / "bin").string()},
                 {"HOME", (dir / "empty").string()},
                 {"npm_config_prefix", std::nullopt},
                 {"NPM_CONFIG_PREFIX", std::nullopt}});
  const auto found = claude_code_capabilities();
  ASSERT_EQ(found.size(), 1u);
  const nlohmann::ordered_json entry = engine_description_json(found[0]);
  EXPECT_EQ(entry["installed"], true);
  // The models are taken out of a copy, because the rest is compared as exact text while the list
  // itself is only required to be non-empty. ordered_json keeps keys in insertion order, so that
  // order is checked too.
  nlohmann::ordered_json fixed = entry;
  fixed.erase("models");
  EXPECT_EQ(fixed.dump(),
            R"({"vendor":"claude","installed":true,"signedIn":{"unknown":"not read in this build"},)"
            R"("cliVersion":{"unknown":"not read in this build"},"accounts":[],"routes":[],)"
            R"("permissionModes":["default","acceptEdits","plan","auto","dontAsk","bypassPermissions"],"can":[]})");
  ASSERT_TRUE(entry["models"].contains("known"));
  EXPECT_FALSE(entry["models"]["known"].empty());

  // Replaces PATH only; the empty HOME set above stays in force. An entry is still expected, with
  // installed false.
  ScopedEnv none({{"PATH", (dir / "empty").string()}});
  EXPECT_FALSE(claude_code_capabilities()[0].installed);
}

}  // namespace
}  // namespace morvik::ide
