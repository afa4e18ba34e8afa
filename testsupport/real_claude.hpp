#pragma once
// What the tests that drive the real Claude Code need around it: where scripts/setup installed it,
// why it cannot run here, and a fresh home for it that a person who has set it up would have.
// The agent only ever runs offline: these tests run inside a network namespace of their own whose
// only interface is the loopback one (tests/real_agents/loopback_only sets it up), and talk to a
// scripted model service there (model_endpoint.hpp).

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace morvik::testing {

// The `claude` scripts/setup installed into the build (MORVIK_AGENTS_DIR overrides the folder).
std::filesystem::path installed_claude();

// The version of the installed Claude Code as its package gives it ("2.1.349"), or empty.
std::string installed_claude_version();

// While it lives, the search path of this process starts with the installed Claude Code's folder,
// so that what finds Claude Code as "claude" (the program's own gate proof) finds that one.
class InstalledClaudeOnPath {
 public:
  InstalledClaudeOnPath();
  ~InstalledClaudeOnPath();
  InstalledClaudeOnPath(const InstalledClaudeOnPath&) = delete;
  InstalledClaudeOnPath& operator=(const InstalledClaudeOnPath&) = delete;

 private:
  std::string saved_;
};

// Why the real Claude Code cannot be driven here, or empty: it is not installed, or this process
// is not in a network namespace whose only interface is the loopback one (the agent must never
// reach a real service).
std::string real_claude_unavailable();

// The API key the agent is given; the scripted service takes any.
inline constexpr std::string_view k_offline_api_key = "sk-ant-offline-0123456789abcdefghij";

// Fills `home` as Claude Code leaves a home once a person has set it up: `.claude.json` marks its
// first-run questions done and the API key approved, and `.claude/settings.json` keeps the
// permission mode that asks before acting, with the mode that lets it judge for itself turned off.
// Folders of `trusted` are marked trusted.
void prepare_claude_home(const std::filesystem::path& home, const std::vector<std::filesystem::path>& trusted = {});

// The processes (ids) whose environment holds `entry` ("NAME=value"), such as every process of one
// session, which the program marks with MORVIK_SESSION.
std::vector<int> processes_with_env(std::string_view entry);

}  // namespace morvik::testing
