/*
 * Calls worktrees_list through a command registry, as JSON text in and JSON text out, against real
 * repositories in a temporary folder.
 */
#include "ide/git/git_command_table.hpp"

#include <gtest/gtest.h>

#include "common/json/write.hpp"
#include "ide/command/registry.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using morvik::testing::make_repository;
using morvik::testing::sh_ok;
using morvik::testing::TempDir;

// Registers the commands afresh for each call and answers the raw JSON, so the tests also cover
// the codecs for the arguments and the worktrees.
std::expected<std::string, std::string> worktrees_list_answer(const stdfs::path& path) {
  CommandList commands;
  register_git_commands(commands);
  std::string args = "{\"path\":";
  // Quoting goes through the JSON writer so that a path with quotes or backslashes still gives
  // valid arguments.
  json::append_quoted(args, path.string());
  args += "}";
  return commands.call("worktrees_list", args,
                       CommandContext("main", std::make_shared<StateRegistry>(), nullptr, nullptr));
}

TEST(WorktreesList, AnswersEveryWorktreeInGitsOrderWithTheMainCheckoutFirst) {
  TempDir dir;
  const stdfs::path repo = dir / "shop";
  const std::string head = make_repository(repo);
  sh_ok("git worktree add -q --detach ../loose", repo);
  sh_ok("git worktree add -q -b side ../side", repo);

  // Asked from a linked worktree, the list is still the repository's.
  const auto answer = worktrees_list_answer(dir / "side");
  ASSERT_TRUE(answer) << answer.error();
  // The comparison is on the exact text, so field order counts. All three worktrees stand on the
  // same commit and share `head`; the detached one has a null branch.
  const std::string expected =
      "[{\"path\":\"" + repo.string() + "\",\"branch\":\"main\",\"head\":\"" + head + "\",\"main\":true},{\"path\":\"" +
      (dir / "loose").string() + "\",\"branch\":null,\"head\":\"" + head + "\",\"main\":false},{\"path\":\"" +
      (dir / "side").string() + "\",\"branch\":\"side\",\"head\":\"" + head + "\",\"main\":false}]";
  EXPECT_EQ(*answer, expected);
}

TEST(WorktreesList, AFolderOutsideAnyRepositoryAnswersGitsOwnError) {
  TempDir dir;
  // git searches the parent folders too, so this holds only while the temporary folder itself lies
  // in no repository.
  const auto answer = worktrees_list_answer(dir.path());
  ASSERT_FALSE(answer);
  EXPECT_NE(answer.error().find("not a git repository"), std::string::npos) << answer.error();
}

}  // namespace
}  // namespace morvik::ide
