/*
 * Finds bash, builds Claude Code's starting arguments and works out which variables a child must
 * not inherit. scrub_child_env takes the names from the overload without parameters, which views
 * this process's environment and hands it to the filtering overload. Nothing is cached, so a call
 * sees the variables as they stand.
 */
#include "ide/agents/agent_program_env.hpp"

#include <algorithm>
#include <cstdlib>

#include "common/text/utf8.hpp"
#include "platform/find_program.hpp"
#include "platform/process.hpp"

extern char** environ;

namespace morvik::ide {
namespace {

constexpr std::string_view k_always_removed[] = {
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

// Settings of Claude Code itself that the person may have made for every Claude Code they run.
constexpr std::string_view k_kept[] = {
    "CLAUDE_CODE_USE_VERTEX",       "CLAUDE_CODE_USE_BEDROCK",       "CLAUDE_CODE_GIT_BASH_PATH",
    "CLAUDE_CODE_SKIP_VERTEX_AUTH", "CLAUDE_CODE_SKIP_BEDROCK_AUTH", "CLAUDE_CODE_MAX_OUTPUT_TOKENS",
};

bool marks_agent_context(std::string_view name) {
  if (name == "CLAUDECODE" || name == "CLAUDE_PID" || name == "CLAUDE_AGENT_SDK_VERSION") return true;
  // A further CLAUDE_CODE_ setting that children should inherit has to be added to k_kept, or the
  // prefix test removes it.
  return name.starts_with("CLAUDE_CODE_") && std::ranges::find(k_kept, name) == std::end(k_kept);
}

bool is_regular_file(const std::filesystem::path& path) {
  std::error_code error;
  // The error_code overload gives false for a path that can't be examined, where the other one
  // would throw.
  return std::filesystem::is_regular_file(path, error);
}

}  // namespace

std::optional<std::filesystem::path> find_git_bash() {
  if (const char* given = std::getenv("CLAUDE_CODE_GIT_BASH_PATH"); given != nullptr) {
    if (is_regular_file(given)) return std::filesystem::path(given);
  }
  return platform::find_program("bash");
}

std::vector<std::string> agent_context_env_names(const std::vector<std::string_view>& environment) {
  std::vector<std::string> names(std::begin(k_always_removed), std::end(k_always_removed));
  for (std::string_view entry : environment) {
    // CLAUDE_CODE_DEBUG=1 is cut at 17; without an equals sign find gives npos and substr keeps
    // the whole entry.
    const std::string_view name = entry.substr(0, entry.find('='));
    if (!text::is_valid_utf8(name) || !marks_agent_context(name)) continue;
    if (std::ranges::find(names, name) == names.end()) names.emplace_back(name);
  }
  return names;
}

std::vector<std::string> agent_context_env_names() {
  std::vector<std::string_view> environment;
  // The views point into the environment block itself, so no variable may change until the names
  // have been copied out.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) environment.emplace_back(*entry);
  return agent_context_env_names(environment);
}

std::vector<std::string> claude_stream_json_arguments(std::string mode) {
  return {"-p",          "--output-format",          "stream-json", "--verbose",         "--input-format",
          "stream-json", "--permission-prompt-tool", "stdio",       "--permission-mode", std::move(mode)};
}

void scrub_child_env(platform::Command& command) {
  // Appends, so names the caller already put in env_remove stay, and one of them may then be
  // listed twice.
  for (std::string& name : agent_context_env_names()) command.env_remove.push_back(std::move(name));
}

}  // namespace morvik::ide
