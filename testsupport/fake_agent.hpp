#pragma once
// Scripted stand-ins for the agent programs: `claude`, `codex` and `gemini` in a temporary folder
// of their own, to be put first on a child's PATH. Each run logs its arguments, environment,
// working folder and the lines typed into it, draws an input box like the real program's, and
// behaves as a scenario says (the commands are listed in testsupport/fake_agent.sh).

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testsupport/testsupport.hpp"

namespace morvik::testing {

// One start of a fake agent, as it logged itself.
struct FakeAgentRun {
  std::string agent;             // the name it was started as: "claude", "codex" or "gemini"
  std::filesystem::path folder;  // its log folder
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;
  std::filesystem::path cwd;

  // The value of an environment variable it saw, or nothing when it was not set.
  std::optional<std::string> env_value(std::string_view name) const;
  // The lines typed into it so far.
  std::vector<std::string> inputs() const;
  // The bytes a `keys` step logged so far, exactly as they arrived.
  std::string keys() const;
  // The answers its `hook` steps logged so far, one a hook run.
  std::vector<std::string> hook_answers() const;
  // The tool server's answers to its `mcp` steps so far, one a call.
  std::vector<std::string> tool_answers() const;
};

class FakeAgents {
 public:
  FakeAgents();

  // The folder holding the three programs.
  const std::filesystem::path& bin() const { return bin_; }
  // A PATH value with the fake agents first, then this process's own PATH.
  std::string path_value() const;

  // Sets the scenario of one agent ("claude", "codex", "gemini"), or of all when `agent` is empty.
  void set_scenario(std::string_view agent, std::string_view steps) const;

  // Every run logged so far, oldest first.
  std::vector<FakeAgentRun> runs() const;
  // Waits (polling briefly) until a run of `agent` has logged itself, at most `limit`; the newest.
  std::optional<FakeAgentRun> wait_for_run(std::string_view agent,
                                           std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

 private:
  TempDir dir_;
  std::filesystem::path bin_;
  std::filesystem::path log_;
};

}  // namespace morvik::testing
