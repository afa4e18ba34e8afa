/*
 * Turns an agent named in an extension's manifest into a launched terminal session. A chain of
 * checks runs first, each returning its own sentence: the extension and its grant, then the
 * project list, then the program and the folder on disk. Only after all of them pass is the launch
 * request filled, partly from what git says about the folder, and handed to the session launcher.
 */
#include "ide/extensions/agent_start.hpp"

#include <algorithm>
#include <system_error>

#include "common/clock.hpp"
#include "common/fs/paths.hpp"
#include "common/text/utf8.hpp"
#include "extensions-model/install/read_installed.hpp"
#include "extensions-model/spawn_rule.hpp"
#include "extensions-model/validation/checks.hpp"
#include "extensions-model/validation/host_profile.hpp"
#include "ide/extensions/installed_extensions.hpp"
#include "ide/git/git.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/projects/repository_name.hpp"
#include "ide/sessions/session_launch.hpp"
#include "platform/find_program.hpp"

namespace morvik::ide {

// Compares by path key rather than by text, against every repository of every project. A missing
// store or snapshot counts as no, so the caller refuses instead of starting unchecked.
bool is_project_repository(const ProjectsStore* projects, std::string_view repository) {
  if (!projects) return false;
  const auto listed = projects->projects_snapshot();
  if (!listed) return false;
  for (const auto& project : *listed)
    for (const auto& repo : project.repositories)
      if (fs::same_path_key(repo.path, repository)) return true;
  return false;
}

std::expected<Session, std::string> start_extension_agent(const ExtensionsStore& store, SessionsContext& sessions,
                                                          const ProjectsStore* projects, std::string_view id,
                                                          std::string_view agent, std::string_view repository) {
  const auto installed = extensions::load_installed_extension(store.folder, id, extensions::built_in_host_profile(),
                                                              desktop_manifest_dialect());
  // Whatever kept the extension from loading, the person reads the same "not installed" sentence.
  if (!installed) return std::unexpected(extensions::not_installed(id));
  const auto& manifest = installed->manifest;
  if (!installed->choices.enabled) return std::unexpected(manifest.name + " is off; turn it on first.");
  const auto& agents = manifest.contributes.agents;
  const auto found = std::ranges::find_if(agents, [&](const auto& a) { return a.id == agent; });
  if (found == agents.end())
    return std::unexpected(manifest.name + " adds no agent called " + std::string(agent) + ".");
  const auto& spawn = installed->choices.granted.process_spawn;
  // The grant is matched against the program name and arguments as the manifest gives them, before
  // the name is resolved to a path. The launch below must pass these same arguments, or it would
  // run something the person did not grant.
  if (!spawn || !extensions::rule_matches_path(spawn->run, found->program, found->args))
    return std::unexpected(manifest.name + " was not granted running " + found->program + ".");
  if (!is_project_repository(projects, repository))
    return std::unexpected(std::string(repository) + " is not in one of your projects.");
  const auto program = platform::find_program(found->program);
  if (!program)
    return std::unexpected(found->name + " is not installed on this computer (no `" + found->program +
                           "` on your path). Install it from its maker and sign in there; Morvik never signs in for "
                           "it.");

  const std::filesystem::path folder{std::string(repository)};
  // With an error code the folder test answers false instead of throwing, so an unreadable path
  // ends in the refusal below.
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error))
    return std::unexpected(std::string(repository) + " is not a folder on this computer.");
  LaunchRequest request;
  Session& record = request.record;
  record.started_at = now_secs();
  // The repository's top can lie above the chosen folder: for /work/app/web inside /work/app,
  // repo_path is /work/app while cwd stays /work/app/web. If git fails or prints nothing, the
  // folder itself stands in.
  const auto top = run_git(folder, {"rev-parse", "--show-toplevel"});
  record.repo_path = top && !top->empty() ? *top : text::lossy_utf8(folder.string());
  record.repo_name = repository_name_of_path(record.repo_path);
  record.cwd = text::lossy_utf8(folder.string());
  // A detached HEAD is no symbolic ref, so git gives no name and the branch stays unset; the start
  // goes on.
  if (const auto branch = run_git(folder, {"symbolic-ref", "--short", "-q", "HEAD"}); branch && !branch->empty())
    record.branch = *branch;
  record.label = found->name + " \u00b7 " + text::lossy_utf8(fs::file_name_text(repository));
  record.agent = AgentKind::shell;
  record.role = SessionRole::terminal;
  record.worktree = false;
  record.live = true;
  // Runs the path found above, with the arguments the grant was checked against.
  request.command = AgentCommand{*program, found->args};
  request.cols = 120;
  request.rows = 30;
  return launch_session(sessions, std::move(request));
}

}  // namespace morvik::ide
