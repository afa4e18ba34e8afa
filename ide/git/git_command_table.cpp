#include "ide/git/git_command_table.hpp"

#include "common/json/read.hpp"
#include "ide/command/registry.hpp"
#include "ide/git/git.hpp"
#include "ide/git/worktrees.hpp"

namespace morvik::ide {

// A worktree as the interface reads it: {path, branch (null when none), head, main}.
const json::Record<Worktree>& json_codec(json::Tag<Worktree>) {
  static const auto codec = json::Record<Worktree>("Worktree")
                                .field("path", &Worktree::path)
                                .field("branch", &Worktree::branch)
                                .field("head", &Worktree::head)
                                .field("main", &Worktree::main);
  return codec;
}

namespace {

struct PathArgs {
  std::string path;
};
const json::Record<PathArgs>& json_codec(json::Tag<PathArgs>) {
  static const auto codec = json::Record<PathArgs>("PathArgs").field("path", &PathArgs::path);
  return codec;
}

// The repository's worktrees in git's order, the main checkout first; git's own error text when
// `path` lies in no repository.
std::expected<std::vector<Worktree>, std::string> worktrees_list(const PathArgs& a, CommandContext&) {
  auto listed = run_git(a.path, {"worktree", "list", "--porcelain"});
  if (!listed) return std::unexpected(std::move(listed.error()));
  return parse_worktree_porcelain(*listed);
}

}  // namespace

void register_git_commands(CommandRegistry& commands) {
  commands.add("worktrees_list", worktrees_list, {.work = Work::blocking});
}

}  // namespace morvik::ide
