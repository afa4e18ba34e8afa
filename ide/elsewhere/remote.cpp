/*
 * Turns an entry of the machine list into either a local clone inside a project or a terminal
 * session running `ssh`. Both ways start with `find_machine`, pass its sentence on when the id is
 * unknown, and build what they need from the stored address. The clone runs git without questions
 * and rewrites sign-in failures into advice to open a terminal; the terminal is where SSH can ask.
 * The helpers keep no state, and each failing step returns at once with its own sentence.
 */
#include "ide/elsewhere/remote.hpp"

#include <cstdlib>

#include "common/clock.hpp"
#include "ide/projects/clone_places.hpp"
#include "ide/projects/project_edits.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/sessions/session_launch.hpp"
#include "ide/sources/clone.hpp"
#include "platform/find_program.hpp"

namespace morvik::ide {
namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view k_sign_in_phrases[] = {"Host key verification failed", "Permission denied", "passphrase"};

// The remote shell's way to the folder. The address check keeps quotes, '$', backticks and line
// breaks out of the path, so single quotes keep every character of it literal; only a leading "~"
// means the remote home. A folder named with a leading '-' is reached through "./" (the login
// starts in the home, which such a path is relative to), so `cd` never reads it as an option.
std::string remote_folder_expression(std::string_view path) {
  // The home stays in double quotes so the remote shell expands it, while the rest is
  // single-quoted: `~/my app` becomes "$HOME"/'my app'. A path such as `~user/x` matches none of
  // the special cases and is taken as a literal folder name.
  if (path == "~") return "\"$HOME\"";
  if (path.starts_with("~/")) return "\"$HOME\"/'" + std::string(path.substr(2)) + "'";
  if (path.starts_with('-')) return "'./" + std::string(path) + "'";
  return "'" + std::string(path) + "'";
}

// The folders of the named project in list order, compared by exact name. An unknown project gives
// an empty list rather than an error.
std::vector<stdfs::path> repository_folders_of(const std::vector<Project>& projects, std::string_view name) {
  std::vector<stdfs::path> folders;
  for (const Project& project : projects) {
    if (project.name != name) continue;
    for (const Repository& repository : project.repositories) folders.emplace_back(repository.path);
  }
  return folders;
}

// The person's home here: where the SSH client starts and what the session names as its folder.
std::string local_folder() {
  const char* home = std::getenv("HOME");
  return home != nullptr ? std::string(home) : std::string(".");
}

}  // namespace

// Empty changes leave the environment as it is, which is how the person's own command survives.
AccountEnvChanges batch_ssh_environment(bool person_set_git_ssh_command) {
  if (person_set_git_ssh_command) return {};
  return AccountEnvChanges{.set = {{"GIT_SSH_COMMAND", "ssh -o BatchMode=yes"}}, .unset = {}};
}

std::string machine_clone_failure(std::string_view host, std::string_view source, std::string_view error_output) {
  // The search covers the whole output because SSH's line usually comes before git's own `fatal:`
  // line.
  for (std::string_view phrase : k_sign_in_phrases) {
    if (error_output.find(phrase) != std::string_view::npos) {
      return "SSH couldn't sign in to " + std::string(host) +
             " on its own. Open a terminal there first, so SSH can ask you once (a new machine's key, a "
             "passphrase); then bring the copy here again.";
    }
  }
  return clone_failure_sentence(source, error_output);
}

std::expected<ProjectsAndArrival, std::string> clone_from_machine(ProjectsContext& ctx, const CloneFromMachine& request,
                                                                  bool person_set_git_ssh_command) {
  // The machine and the project list are both read before git starts, so a failure in either
  // leaves nothing on disk.
  auto machine = find_machine(ctx.data_folder, request.id);
  if (!machine) return std::unexpected(std::move(machine.error()));
  auto projects = ctx.store->projects_snapshot();
  if (!projects) return std::unexpected(std::move(projects.error()));

  const MachineAddress& address = machine->address;
  // An address ending in /srv/app.git, for a project whose first repository is /work/shop, lands
  // in /work/app when no clone folder has been chosen.
  const stdfs::path target = request.into
                                 ? stdfs::path(*request.into)
                                 : read_places(ctx.data_folder, repository_folders_of(*projects, request.project)) /
                                       machine_display_name(address);
  const std::string source = machine_address_text(address);
  // The callback borrows `address`, which itself refers into `machine`; both have to outlive this
  // call.
  auto top = clone_repository(source, target, batch_ssh_environment(person_set_git_ssh_command), {},
                              [&](std::string_view from, std::string_view error_output) {
                                return machine_clone_failure(address.host, from, error_output);
                              });
  if (!top) return std::unexpected(std::move(top.error()));

  // The project's name is first checked here, after the clone, so a name that isn't in the list
  // fails with the copy already made.
  auto added = add_repository_to_project(ctx, request.project, top->string());
  if (!added) return std::unexpected(std::move(added.error()));
  auto [list, arrival] = std::move(*added);
  return ProjectsAndArrival{project_repository_states(ctx.store->file(), std::move(list)), std::move(arrival)};
}

std::vector<std::string> remote_terminal_arguments(const MachineAddress& address) {
  // `-t` asks for a terminal on the far side, which SSH doesn't allocate by default when it is
  // given a command.
  std::vector<std::string> args{"-t"};
  if (address.port) args.insert(args.end(), {"-p", std::to_string(*address.port)});
  // A failing `cd` stops at `&&`, so no shell opens in the wrong folder. `exec` lets the login
  // shell take the place of the one that ran `cd`, and /bin/sh stands in when SHELL is unset or
  // empty.
  args.insert(args.end(), {"--", machine_destination(address),
                           "cd " + remote_folder_expression(address.path) + " && exec \"${SHELL:-/bin/sh}\" -l"});
  return args;
}

std::string remote_terminal_label(const MachineAddress& address) { return address.host + " · " + address.path; }

std::expected<Session, std::string> open_remote_terminal(const std::filesystem::path& data_folder,
                                                         const LaunchTerminal& launch, std::string_view id,
                                                         std::uint16_t cols, std::uint16_t rows,
                                                         TerminalChannel channel) {
  auto machine = find_machine(data_folder, id);
  if (!machine) return std::unexpected(std::move(machine.error()));
  // Looked up only after the machine is known, so an unknown id is reported first even where SSH
  // is missing.
  const auto ssh = platform::find_program("ssh");
  if (!ssh) {
    return std::unexpected(
        "The OpenSSH client isn't installed here (install the openssh-client package). Morvik uses your own SSH and "
        "its sign-in, and holds no key itself.");
  }
  const std::string label = remote_terminal_label(machine->address);
  LaunchRequest request;
  // A reference into `request`, so the fields are filled in place and travel with it when it is
  // moved to the launcher.
  Session& record = request.record;
  record.role = SessionRole::terminal;
  record.agent = AgentKind::shell;
  // Both folders are on this computer, since `ssh` itself runs here; the remote folder appears
  // only in the label and the arguments.
  record.repo_path = local_folder();
  record.cwd = record.repo_path;
  record.repo_name = label;
  record.label = "On " + label;
  record.started_at = now_secs();
  record.live = true;
  record.worktree = false;
  request.command = AgentCommand{*ssh, remote_terminal_arguments(machine->address)};
  request.cols = cols;
  request.rows = rows;
  request.channel = std::move(channel);
  return launch(std::move(request));
}

}  // namespace morvik::ide
