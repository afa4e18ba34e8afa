#include "ide/landing/merge_refusal.hpp"

#include "ide/git/changed_paths.hpp"
#include "ide/git/git.hpp"
#include "ide/landing/landing_context.hpp"

namespace morvik::ide {
namespace {

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += ", ";
    out += item;
  }
  return out;
}

}  // namespace

std::expected<std::vector<std::string>, std::string> merge_tree_conflicts(const std::filesystem::path& folder,
                                                                          std::string_view ours,
                                                                          std::string_view theirs) {
  const std::vector<std::string> args = {"merge-tree", "--write-tree",    "--name-only",      "--no-messages",
                                         "-z",         std::string(ours), std::string(theirs)};
  auto run = run_git_whole(folder, args, {}, k_landing_git_limit);
  if (!run) return std::unexpected(run.error());
  // Exit 0: clean. Exit 1: the tree's id, then each conflicted file once, NUL-separated.
  if (run->status == 0) return std::vector<std::string>{};
  // A merge-tree that could not run at all (an unknown branch) exits 1 too, without a tree.
  if (run->status != 1 || run->out.empty()) return std::unexpected(git_run_answer(*run, args).error());
  std::vector<std::string> files;
  std::string_view text = run->out;
  bool first = true;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\0'), text.size());
    if (end > 0 && !first && std::ranges::find(files, text.substr(0, end)) == files.end())
      files.emplace_back(text.substr(0, end));
    if (end > 0) first = false;
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return files;
}

std::optional<std::string> explain_merge_refusal(const LandingContext& landing, std::string_view project,
                                                 std::string_view session, std::string_view label,
                                                 const std::filesystem::path& checkout, std::string_view branch) {
  if (auto conflicts = merge_tree_conflicts(checkout, "HEAD", branch); conflicts && !conflicts->empty())
    return std::string(label) + "'s work would conflict with your checkout in " + joined(*conflicts) +
           ", so nothing was merged and your files are as they were. Ask it to rework its change on top of yours.";
  if (!landing.same_lines_as_person) return std::nullopt;
  const std::vector<std::string> paths = landing.same_lines_as_person(project, session);
  if (paths.empty()) return std::nullopt;
  return std::string(label) + "'s work changes the same lines of " + joined(paths) +
         " that you changed while the orchestrator was set aside. It did not land, so your edits stand as you left "
         "them. Ask it to rework its change on top of yours.";
}

}  // namespace morvik::ide
