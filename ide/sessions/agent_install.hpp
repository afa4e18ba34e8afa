#pragma once
// Installing Claude Code or Codex from the settings of AI apps: a bash script for the chosen app
// runs visibly in a service terminal, so the person watches the installer's own output and reads at
// the end whether it finished. Both apps come from the npm registry, whose own integrity checks
// verify what is downloaded; the script installs no system packages, and where npm is missing it
// says so and how to get it.

#include <expected>
#include <string>
#include <string_view>

#include "ide/agents/session_record.hpp"
#include "ide/sessions/agent_command.hpp"

namespace morvik::ide {

struct SessionsContext;

// The whole script for "claude" or "codex" (compared exactly): the app's part, then the common
// ending that says whether it finished and leaves a shell open. Refuses "Morvik can't install
// {vendor}: it installs Claude Code and Codex." for any other text.
std::expected<std::string, std::string> install_script(std::string_view vendor);

// The program and arguments that run the script: bash from the search path (else /bin/bash),
// "--noprofile", "--norc", "-c", the script.
std::expected<AgentCommand, std::string> install_command(std::string_view vendor);

// `agent_install`: the service session "Install · {app}" in the data folder (made when missing),
// under no account. The command's sentences, "could not create {folder} ({error})", and the
// launcher's.
std::expected<Session, std::string> agent_install(SessionsContext& context, std::string_view vendor);

}  // namespace morvik::ide
