#include "ide/sessions/agent_install.hpp"

#include "ide/sessions/session_launch.hpp"
#include "ide/sessions/sessions_context.hpp"
#include "platform/find_program.hpp"

namespace morvik::ide {
namespace {

// The app's part: what it installs, then npm's install, or, without npm, what to do instead.
std::string app_part(std::string_view name, std::string_view maker, std::string_view package) {
  const std::string p(package);
  return "echo 'Installing " + std::string(name) + ", " + std::string(maker) + "'\\''s own app, from npm (" + p +
         ")...'; if ! command -v npm >/dev/null 2>&1; then echo '" + std::string(name) +
         " installs through Node.js, which is not on this computer yet. Install Node.js LTS (it brings npm) with "
         "your system'\\''s package manager or from nodejs.org, then try again.'; false; else npm install -g " +
         p + "; fi; ";
}

// Says whether the install finished, in colour, then leaves a shell open so the lines stay readable.
constexpr std::string_view k_ending =
    "ok=$?; echo ''; if [ \"$ok\" -eq 0 ]; then printf '\\033[32m%s\\033[0m\\n' 'Installed. Back in Morvik: Settings "
    "> AI apps shows it, and + Add an account signs you in.'; else printf '\\033[33m%s\\033[0m\\n' 'The install did "
    "not finish: the lines above say why.'; fi; exec \"$BASH\" --noprofile --norc";

}  // namespace

std::expected<std::string, std::string> install_script(std::string_view vendor) {
  if (vendor == "claude")
    return app_part("Claude Code", "Anthropic", "@anthropic-ai/claude-code") + std::string(k_ending);
  if (vendor == "codex") return app_part("Codex", "OpenAI", "@openai/codex") + std::string(k_ending);
  return std::unexpected("Morvik can't install " + std::string(vendor) + ": it installs Claude Code and Codex.");
}

std::expected<AgentCommand, std::string> install_command(std::string_view vendor) {
  auto script = install_script(vendor);
  if (!script) return std::unexpected(std::move(script.error()));
  const auto bash = platform::find_program("bash");
  return AgentCommand{bash.value_or("/bin/bash"), {"--noprofile", "--norc", "-c", std::move(*script)}};
}

std::expected<Session, std::string> agent_install(SessionsContext& context, std::string_view vendor) {
  auto command = install_command(vendor);
  if (!command) return std::unexpected(std::move(command.error()));
  const std::string name(vendor == "claude" ? "Claude Code" : "Codex");
  return start_program_session(context, name, "Install \u00b7 " + name, context.data_folder, std::move(*command),
                               AccountEnv{});
}

}  // namespace morvik::ide
