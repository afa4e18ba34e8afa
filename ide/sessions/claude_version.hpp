#pragma once
// Which Claude Code is installed: asked of `claude --version` once per run of the program and kept,
// so that sessions can look the version up among those proven to ask the connector gate.

#include <optional>
#include <string>

#include "platform/find_program.hpp"

namespace morvik::ide {

// The trimmed text `claude --version` printed on the first call of this run, or none when `claude`
// is not found, cannot be started or prints nothing but white space. Later calls answer the kept
// value without running anything, also when it is none. Callers racing on the first call wait for
// the one that runs it. A Claude Code installed or updated meanwhile is seen after a restart.
std::optional<std::string> claude_code_version();

// One run of `claude --version` found through `search`, with the agent session's own variables
// taken out of its environment; exit code and error output are not looked at. Blocks until the
// program ends.
std::optional<std::string> probe_claude_code_version(const platform::ProgramSearch& search);

}  // namespace morvik::ide
