#include "ide/review/overlaps.hpp"

#include <map>
#include <utility>

#include "common/fs/paths.hpp"
#include "common/json/read.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/git/git.hpp"
#include "ide/review/session_diff.hpp"
#include "ide/review/step_diffs.hpp"
#include "ide/state/main_state.hpp"

namespace morvik::ide {

const json::Record<Overlap>& json_codec(json::Tag<Overlap>) {
  static const auto codec = json::Record<Overlap>("Overlap")
                                .field("repository", &Overlap::repository)
                                .field("path", &Overlap::path)
                                .field("helpers", &Overlap::helpers);
  return codec;
}

std::expected<std::vector<Overlap>, std::string> diff_overlaps(MainState& main, std::string_view project) {
  auto projects = main.projects->projects_snapshot();
  if (!projects) return std::unexpected(projects.error());
  const auto found = std::ranges::find(*projects, project, &Project::name);
  if (found == projects->end()) return std::unexpected(no_project_called(project));

  std::map<std::pair<std::string, std::string>, std::vector<std::string>> touched;
  for (const Session& session : sessions_snapshot(*main.sessions)) {
    if (!session.worktree || session.role != SessionRole::agent) continue;
    const auto repo = std::ranges::find_if(
        found->repositories, [&](const Repository& r) { return fs::same_path_nocase(session.repo_path, r.path); });
    if (repo == found->repositories.end()) continue;
    auto changed = diff_files_for_scope(session.cwd, repo->path, DiffScope::branch, std::nullopt);
    if (!changed) continue;
    const std::string who = session.label + " (" + session.id + ")";
    for (const DiffFile& file : changed->files) touched[{repo->name, file.path}].push_back(who);
  }
  std::vector<Overlap> overlaps;
  for (auto& [where, helpers] : touched)
    if (helpers.size() > 1) overlaps.push_back({where.first, where.second, std::move(helpers)});
  return overlaps;
}

std::expected<std::vector<std::string>, std::string> merge_tree_conflicts(const std::filesystem::path& folder,
                                                                          std::string_view first,
                                                                          std::string_view second) {
  const std::vector<std::string> args{"merge-tree",    "--write-tree",     "--name-only",
                                      "--no-messages", std::string(first), std::string(second)};
  // git answers in its own time; the day's limit only keeps a hung git from holding its caller forever.
  auto run = run_git_whole(folder, args, {}, std::chrono::hours(24));
  if (!run) return std::unexpected(run.error());
  if (run->status == 0) return std::vector<std::string>{};
  const std::string out = text::lossy_utf8(run->out);
  const auto lines = split_lines(out);
  // Some versions of git also leave with 1 when a commit cannot be read; then no tree id is printed.
  if (run->status != 1 || lines.empty() || text::trim_white_space(lines[0]).empty()) {
    std::string said(text::trim_white_space(text::lossy_utf8(run->err)));
    return std::unexpected(said.empty() ? std::string("git merge-tree failed") : said);
  }
  std::vector<std::string> paths;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (text::trim_white_space(lines[i]).empty()) break;
    paths.emplace_back(lines[i]);
  }
  return paths;
}

}  // namespace morvik::ide
