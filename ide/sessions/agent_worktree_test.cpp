#include "ide/sessions/agent_worktree.hpp"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <thread>

#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using morvik::testing::make_repository;
using morvik::testing::sh_ok;
using morvik::testing::TempDir;
using morvik::testing::write_file;

// 2025-03-07 09:15:02 UTC.
constexpr std::uint64_t k_start = 1741338902;

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

struct Fixture {
  TempDir dir;
  stdfs::path repository = dir / "shop";
  AgentWorktrees worktrees{dir / "worktrees"};

  Fixture() { make_repository(repository); }

  stdfs::path repository_folder() const { return worktrees.folder / ("shop-" + repository_key(repository.string())); }
  std::string branch_of(const stdfs::path& worktree) const {
    return trimmed(sh_ok("git symbolic-ref --short HEAD", worktree));
  }
};

TEST(WorktreeNames, KeyStampAndSuffix) {
  // The key is the low 16 bits of 32-bit FNV-1a.
  for (std::string_view path : {"", "/home/ann/shop", "/home/ann/Shop", "/home/ann/shop/"}) {
    std::uint32_t hash = 0x811C9DC5;
    for (unsigned char c : path) hash = (hash ^ c) * 0x01000193;
    char expected[8];
    std::snprintf(expected, sizeof expected, "%04x", hash & 0xFFFF);
    EXPECT_EQ(repository_key(path), expected) << path;
  }
  EXPECT_EQ(repository_key(""), "9dc5");
  EXPECT_NE(repository_key("/home/ann/shop"), repository_key("/home/ann/Shop"));

  EXPECT_EQ(worktree_stamp(0), "19700101-000000");
  EXPECT_EQ(worktree_stamp(k_start), "20250307-091502");
  EXPECT_EQ(worktree_stamp(951782400), "20000229-000000");

  EXPECT_EQ(worktree_suffix(0), "000");
  EXPECT_EQ(worktree_suffix(15), "00f");
  EXPECT_EQ(worktree_suffix(4094), "ffe");
  EXPECT_EQ(worktree_suffix(4095), "000");
  EXPECT_EQ(worktree_suffix(999'999'999), "3e7");  // 999999999 % 4095 = 999
}

TEST(AgentWorktree, MakesAWorktreeOnItsOwnBranchUnderTheRepositorysFolder) {
  Fixture f;
  auto made = create_agent_worktree(f.worktrees, f.repository, "claude", k_start);
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(made->path, f.repository_folder() / "claude-20250307-091502");
  EXPECT_EQ(made->branch, "morvik/claude-20250307-091502");
  EXPECT_TRUE(stdfs::exists(made->path / "README.md"));
  EXPECT_EQ(f.branch_of(made->path), made->branch);
  EXPECT_EQ(f.branch_of(f.repository), "main") << "the person's checkout is untouched";
}

TEST(AgentWorktree, TwoStartsInTheSameSecondGetDistinctNamesWithTheSuffixOnTheBranchToo) {
  Fixture f;
  auto first = create_agent_worktree(f.worktrees, f.repository, "codex", k_start);
  auto second = create_agent_worktree(f.worktrees, f.repository, "codex", k_start);
  ASSERT_TRUE(first && second);
  const std::string base = "codex-20250307-091502";
  EXPECT_EQ(first->path.filename(), base);
  const std::string name = second->path.filename().string();
  ASSERT_EQ(name.rfind(base + "-", 0), 0u) << name;
  EXPECT_GE(name.size(), base.size() + 4);
  EXPECT_EQ(second->branch, "morvik/" + name);
  EXPECT_EQ(f.branch_of(second->path), second->branch);
}

TEST(AgentWorktree, StartsAtOnceFromManyThreadsNeverShareAName) {
  Fixture f;
  constexpr int k_starts = 6;
  std::vector<std::expected<AgentWorktree, std::string>> made(k_starts, std::unexpected("not run"));
  std::vector<std::thread> threads;
  for (int i = 0; i < k_starts; ++i) {
    threads.emplace_back([&, i] { made[i] = create_agent_worktree(f.worktrees, f.repository, "gemini", k_start); });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> branches;
  for (const auto& m : made) {
    ASSERT_TRUE(m) << m.error();
    branches.insert(m->branch);
  }
  EXPECT_EQ(branches.size(), static_cast<std::size_t>(k_starts));
}

TEST(AgentWorktree, ALeftoverBranchForcesASuffixThoughTheFolderIsFree) {
  Fixture f;
  sh_ok("git branch morvik/design-20250307-091502", f.repository);
  auto made = create_agent_worktree(f.worktrees, f.repository, "design", k_start);
  ASSERT_TRUE(made) << made.error();
  EXPECT_NE(made->path.filename(), "design-20250307-091502");
  EXPECT_EQ(made->path.filename().string().rfind("design-20250307-091502-", 0), 0u);
}

TEST(AgentWorktree, Refusals) {
  {
    Fixture f;
    write_file(f.repository / "scripts/obligations/evidence/mutation-in-flight.json", "{}");
    auto made = create_agent_worktree(f.worktrees, f.repository, "claude", k_start);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), "A Morvik proof run is in flight in " + f.repository.string() +
                                " (mutation-in-flight.json). While it runs, a new worktree, commit or reference "
                                "there would stop it, so the IDE changes nothing in its git until it ends.");
    EXPECT_FALSE(stdfs::exists(f.worktrees.folder)) << "nothing is made";
  }
  {
    Fixture f;
    try {
      auto held = f.worktrees.lock.lock();
      throw std::runtime_error("a holder dies");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(create_agent_worktree(f.worktrees, f.repository, "claude", k_start).error(), "worktrees are unavailable");
  }
  {
    Fixture f;
    write_file(f.worktrees.folder, "a file where the folder should be");
    auto made = create_agent_worktree(f.worktrees, f.repository, "claude", k_start);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().rfind("could not create " + f.repository_folder().string() + " (", 0), 0u) << made.error();
    EXPECT_EQ(made.error().back(), ')');
  }
  {
    // A repository without a commit has nothing to branch from: git's own words come back, and the
    // repository's folder stays.
    Fixture f;
    const stdfs::path empty = f.dir / "empty";
    stdfs::create_directories(empty);
    sh_ok("git init -q -b main .", empty);
    auto made = create_agent_worktree(f.worktrees, empty, "claude", k_start);
    ASSERT_FALSE(made);
    EXPECT_NE(made.error().find("HEAD"), std::string::npos) << made.error();
    EXPECT_TRUE(stdfs::is_directory(f.worktrees.folder / ("empty-" + repository_key(empty.string()))));
  }
}

}  // namespace
}  // namespace morvik::ide
