/*
 * Collects the branch diffs of a project's agent sessions into one map from file to helpers, then
 * keeps the files with more than one helper. Each diff compares a session's folder with the
 * repository's checkout, so sessions outside the project's repositories are passed over first.
 */
#include "ide/review/overlaps.hpp"

#include <map>
#include <utility>

#include "common/fs/paths.hpp"
#include "common/json/read.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/review/session_diff.hpp"

namespace morvik::ide {

const json::Record<HelperOverlap>& json_codec(json::Tag<HelperOverlap>) {
  static const auto codec = json::Record<HelperOverlap>("HelperOverlap")
                                .field("repository", &HelperOverlap::repository)
                                .field("path", &HelperOverlap::path)
                                .field("helpers", &HelperOverlap::helpers);
  return codec;
}

std::expected<std::vector<HelperOverlap>, std::string> diff_overlaps(SessionRegistry& sessions,
                                                                     const ProjectsStore& store,
                                                                     std::string_view project) {
  auto projects = store.projects_snapshot();
  if (!projects) return std::unexpected(projects.error());
  const auto found = std::ranges::find(*projects, project, &Project::name);
  if (found == projects->end()) return std::unexpected(no_project_called(project));

  // Keyed by repository name, then path; the map's ordering is what sorts the answer, so an
  // unordered map would break it.
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> touched;
  for (const Session& session : sessions_snapshot(sessions)) {
    if (!session.worktree || session.role != SessionRole::agent) continue;
    const auto repo = std::ranges::find_if(
        found->repositories, [&](const Repository& r) { return fs::same_path_nocase(session.repo_path, r.path); });
    if (repo == found->repositories.end()) continue;
    auto changed = diff_files_for_scope(session.cwd, repo->path, DiffScope::branch, std::nullopt);
    // One helper's failed diff is dropped here so that the others can still be compared.
    if (!changed) continue;
    // The id keeps two helpers with the same label apart.
    const std::string who = session.label + " (" + session.id + ")";
    for (const DiffFile& file : changed->files) touched[{repo->name, file.path}].push_back(who);
  }
  std::vector<HelperOverlap> overlaps;
  // Not const, so that the helper lists can be moved out; `touched` is not read again afterwards.
  for (auto& [where, helpers] : touched)
    if (helpers.size() > 1) overlaps.push_back({where.first, where.second, std::move(helpers)});
  return overlaps;
}

}  // namespace morvik::ide
