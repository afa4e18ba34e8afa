#include "ide/sessions/claude_version.hpp"

#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/agents/agent_program_env.hpp"
#include "platform/process.hpp"

namespace morvik::ide {

std::optional<std::string> probe_claude_code_version(const platform::ProgramSearch& search) {
  auto resolved = platform::resolve_program("claude", {"--version"}, search);
  if (!resolved) return std::nullopt;
  platform::Command command;
  command.program = resolved->program.string();
  command.args = resolved->args;
  command.in = platform::Stdio::null();
  scrub_child_env(command);
  auto run = platform::run_captured(std::move(command));
  if (!run) return std::nullopt;
  std::string version(text::trim_white_space(text::lossy_utf8(run->out)));
  if (version.empty()) return std::nullopt;
  return version;
}

std::optional<std::string> claude_code_version() {
  static const std::optional<std::string> version =
      probe_claude_code_version(platform::ProgramSearch::from_environment());
  return version;
}

}  // namespace morvik::ide
