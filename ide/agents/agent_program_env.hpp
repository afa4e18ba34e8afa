#pragma once
// Small services around the agent programs the desktop program starts: finding the bash Claude
// Code uses, the start of Claude Code's command line over stream-JSON, and the names of the
// variables that mark a process as running inside a Claude Code session (taken out of every agent
// child and probe, so that a Claude Code started here never takes itself for one nested in
// another). No state of their own: safe from any thread; they read the environment and the file
// system at the moment of the call.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvik::platform {
struct Command;
}

namespace morvik::ide {

// The bash Claude Code is given: the file CLAUDE_CODE_GIT_BASH_PATH names when it is an existing
// file (not a folder), else the "bash" found on the search path; none when neither exists.
std::optional<std::filesystem::path> find_git_bash();

// The variable names to remove from an agent child, each once: the twelve always removed, then
// those of `environment` ("NAME=value" entries, in order) that are CLAUDECODE, CLAUDE_PID,
// CLAUDE_AGENT_SDK_VERSION or begin with CLAUDE_CODE_, except the six that configure Claude Code
// itself (CLAUDE_CODE_USE_VERTEX, CLAUDE_CODE_USE_BEDROCK, CLAUDE_CODE_GIT_BASH_PATH,
// CLAUDE_CODE_SKIP_VERTEX_AUTH, CLAUDE_CODE_SKIP_BEDROCK_AUTH, CLAUDE_CODE_MAX_OUTPUT_TOKENS).
// Names compare exactly, as the system compares them; a name that is not valid UTF-8 is skipped.
std::vector<std::string> agent_context_env_names(const std::vector<std::string_view>& environment);
// The same over this process's environment as it is now.
std::vector<std::string> agent_context_env_names();

// The arguments that run Claude Code over stream-JSON input and output with its permission prompts
// asked on that input, in `mode` (a --permission-mode word): "-p", "--output-format",
// "stream-json", "--verbose", "--input-format", "stream-json", "--permission-prompt-tool", "stdio",
// "--permission-mode", `mode`. Callers append their own arguments after these.
std::vector<std::string> claude_stream_json_arguments(std::string mode);

// The first line written to such a Claude Code: the control request that initializes it.
inline constexpr std::string_view k_claude_initialize_line =
    R"({"type":"control_request","request_id":"initialize","request":{"subtype":"initialize"}})";

// Adds every name of `agent_context_env_names()`, worked out afresh, to the names `command`
// removes from the child's environment; the child inherits the rest as usual.
void scrub_child_env(platform::Command& command);

}  // namespace morvik::ide
