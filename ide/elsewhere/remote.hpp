#pragma once
// Reaching a machine of the list: a git copy of the code in its folder brought to this computer and
// added to a project, and an interactive terminal there. Both go through the person's own SSH
// client, its configuration and its sign-in; nothing here holds a key or answers a question SSH asks.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ide/agents/session_record.hpp"
#include "ide/elsewhere/machines.hpp"
#include "ide/projects/projects_context.hpp"
#include "ide/projects/repository_states.hpp"
#include "ide/sessions/session_launch.hpp"
#include "ide/terminal/terminal_event.hpp"

namespace morvik::ide {

struct CloneFromMachine {
  std::string id;
  std::string project;
  std::optional<std::string> into;  // used as sent; none: the clone folder joined with the machine's name
};

// What git's environment gains for a clone over SSH: GIT_SSH_COMMAND="ssh -o BatchMode=yes", so SSH
// fails at once instead of asking, unless the person's own environment sets GIT_SSH_COMMAND at all
// (even empty), which then reaches git unchanged. Pure.
AccountEnvChanges batch_ssh_environment(bool person_set_git_ssh_command);

// The sentence of a clone from `host` that git failed with `error_output`: the sign-in sentence
// when git's whole output holds "Host key verification failed", "Permission denied" or
// "passphrase" (letter case counts), else the clone's own sentence for it. Pure.
std::string machine_clone_failure(std::string_view host, std::string_view source, std::string_view error_output);

// Clones the machine's folder and adds the clone to `request.project`. Fails with `find_machine`'s
// sentence, the project list's, the clone's (see `machine_clone_failure`) or the adding's; a clone
// whose adding failed stays on disk. Blocks while git runs.
std::expected<ProjectsAndArrival, std::string> clone_from_machine(ProjectsContext& ctx, const CloneFromMachine& request,
                                                                  bool person_set_git_ssh_command);

// The arguments that open a login shell in the machine's folder: "-t", "-p" and the port when
// there is one, "--", the destination, and "cd {folder} && exec \"${SHELL:-/bin/sh}\" -l" with the
// folder quoted for the remote shell ("~" and "~/" meaning the remote home, a folder beginning
// with '-' reached through "./"). Pure.
std::vector<std::string> remote_terminal_arguments(const MachineAddress& address);

// "{host} · {path}".
std::string remote_terminal_label(const MachineAddress& address);

// Starts a session from a launch request and answers its record, or the launcher's sentence.
using LaunchTerminal = std::function<std::expected<Session, std::string>(LaunchRequest request)>;

// What the commands of the machines elsewhere reach: their list, and the sessions' launcher.
// Start-up registers one.
struct ElsewhereContext {
  std::shared_ptr<MachinesStore> machines;
  LaunchTerminal launch;
};

// Starts `ssh` (found on the search path) through `launch` in a terminal of `cols` × `rows` as a
// shell session of the person in their home folder, streaming over `channel`, and answers its
// record. Fails with `find_machine`'s sentence, a sentence saying the OpenSSH client is missing
// (nothing is started), or the launcher's.
std::expected<Session, std::string> open_remote_terminal(const std::filesystem::path& data_folder,
                                                         const LaunchTerminal& launch, std::string_view id,
                                                         std::uint16_t cols, std::uint16_t rows,
                                                         TerminalChannel channel);

}  // namespace morvik::ide
