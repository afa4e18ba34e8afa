/*
 * Checks the root listing against real git repositories, the cache against a hand-moved clock, and
 * the path check against files and links on disk. The cache test injects both the lister and the
 * clock, so its steps depend on each other: each count includes the listings made before it. The
 * folder key and path tests are tables of inputs with their exact results, error sentences
 * included.
 */
#include "ide/files/file_roots.hpp"

#include <gtest/gtest.h>

#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using testing::TempDir;
using testing::write_file;

TEST(RepositoryRoots, ListTheCheckoutFirstThenEachWorktreeAndFallBackToTheFolderWithoutGit) {
  TempDir tmp;
  // The expected paths are compared as text with what git prints, so the base must be free of
  // links before anything is built on it.
  const stdfs::path base = stdfs::canonical(tmp.path());
  testing::make_repository(base / "repo");
  // The feature worktree comes first both by creation and by name, so the expected order holds
  // either way. The detached one supplies a root without a branch.
  testing::sh_ok("git worktree add -q -b feature ../wt-feature && git worktree add -q --detach ../wt-z-detached",
                 base / "repo");
  stdfs::create_directories(base / "plain");

  WorktreeListCache cache;
  const auto roots = list_repository_roots(
      cache, {{"repo", (base / "repo").string()}, {"plain", (base / "plain").string()}}, WorktreeListCache::Age::recent,
      [](const std::string& folder) { return std::vector<std::string>{folder}; });

  ASSERT_EQ(roots.size(), 4u);
  EXPECT_EQ(roots[0].path, (base / "repo").string());
  EXPECT_EQ(roots[0].kind, "checkout");
  EXPECT_EQ(roots[0].branch, "main");
  EXPECT_EQ(roots[1].path, (base / "wt-feature").string());
  EXPECT_EQ(roots[1].kind, "worktree");
  EXPECT_EQ(roots[1].branch, "feature");
  // The callback echoes the folder it is given, which proves that writers are asked for by the
  // worktree's path and not by the repository's.
  EXPECT_EQ(roots[1].writers, std::vector<std::string>{roots[1].path});
  EXPECT_EQ(roots[2].kind, "worktree");
  EXPECT_EQ(roots[2].branch, std::nullopt);
  EXPECT_EQ(roots[3].path, (base / "plain").string());
  EXPECT_EQ(roots[3].kind, "checkout");
  EXPECT_EQ(roots[3].branch, std::nullopt);
  for (const auto& root : roots)
    EXPECT_EQ(root.repository_path, root.repository == "repo" ? (base / "repo").string() : (base / "plain").string());
}

TEST(WorktreeListCache, ReusesARecentListAndOnlyAnyAgeSkipsGitForOldOnes) {
  // Starting an hour in leaves room to move the clock back five minutes further down.
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  std::vector<std::string> asked;
  WorktreeListCache cache(
      [&](const std::string& folder) {
        // One entry per lister run, so the size of `asked` shows whether a call was answered from
        // the kept list.
        asked.push_back(folder);
        return std::vector<Worktree>{{.path = folder, .main = true}};
      },
      [&] { return now; });
  using Age = WorktreeListCache::Age;

  cache.worktrees("/r", Age::recent);
  cache.worktrees("/r/", Age::recent);  // same key: trailing "/" makes no difference
  cache.worktrees("//r", Age::recent);  // nor a repeated one
  EXPECT_EQ(asked.size(), 1u);
  cache.worktrees("/R", Age::recent);  // letter case does
  EXPECT_EQ(asked.size(), 2u);

  // 1999 ms is still under the two-second limit; the extra millisecond below makes the age exactly
  // 2 s, which no longer counts as recent.
  now += std::chrono::milliseconds(1999);
  cache.worktrees("/r", Age::recent);
  EXPECT_EQ(asked.size(), 2u);
  now += std::chrono::milliseconds(1);
  cache.worktrees("/r", Age::any);  // old, but any age will do
  EXPECT_EQ(asked.size(), 2u);
  cache.worktrees("/r", Age::recent);
  EXPECT_EQ(asked.size(), 3u);

  // The list was stored at one hour and two seconds, so the clock now stands before that time.
  now -= std::chrono::minutes(5);  // a clock that went back counts as recent
  cache.worktrees("/r", Age::recent);
  EXPECT_EQ(asked.size(), 3u);
  cache.worktrees("/new", Age::any);  // never listed: listed whatever the age asked
  EXPECT_EQ(asked.size(), 4u);
  // The four runs are "/r", "/R", "/r" again once it was old, and "/new".
  EXPECT_EQ(cache.listings(), 4u);
}

TEST(FolderKey, FoldsSeparatorsButKeepsTheRootApartFromAnEmptyFolder) {
  for (const auto& [folder, key] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
           {"/", "/"}, {"///", "/"}, {"", ""}, {"//home//ann/repo//", "/home/ann/repo"}, {"rel/", "rel"}}) {
    EXPECT_EQ(folder_key(folder), key) << folder;
  }
}

TEST(ResolveInsideFolder, KeepsEveryPathInsideTheFolderWithLinksFollowed) {
  TempDir tmp;
  const stdfs::path base = stdfs::canonical(tmp.path());
  // The folder is named "b" beside "b-old", so a check that compared only leading characters would
  // wrongly take the sibling for a folder inside.
  const stdfs::path root = base / "b";
  write_file(root / "a.txt", "a");
  write_file(root / "sub" / "c.txt", "c");
  write_file(base / "b-old" / "secret.txt", "s");
  write_file(base / "outside.txt", "o");
  stdfs::create_symlink(base / "outside.txt", root / "out");
  // A relative link resolves from the folder that holds it, here `root`, so it ends at the secret
  // file in "b-old".
  stdfs::create_symlink("../b-old/secret.txt", root / "sibling");  // /b-old is not inside /b
  stdfs::create_symlink("sub/c.txt", root / "in");
  // A link to a folder tests both branches: "old-dir/secret.txt" exists and is resolved itself,
  // while "old-dir/new.txt" does not and is refused through its parent.
  stdfs::create_symlink(base / "b-old", root / "old-dir");

  struct Case {
    std::string_view rel;
    std::string expected;  // the joined path, or the sentence
    bool ok;
  };
  // The NUL case in the table needs explicit lengths, since a plain literal would end at the NUL:
  // "a.txt", the NUL and ".png" make 10 bytes, and the leading "/" makes 11.
  const std::string r = root.string();
  for (const auto& c : std::initializer_list<Case>{
           {"a.txt", r + "/a.txt", true},
           {"//a.txt", r + "/a.txt", true},
           {"", r, true},
           {"./sub/c.txt", r + "/./sub/c.txt", true},
           {"in", r + "/in", true},
           {"new.txt", r + "/new.txt", true},  // not there yet, but its folder is
           {"..", ".. is outside the folder", false},
           {"../b/a.txt", "../b/a.txt is outside the folder", false},
           {"sub/../../x", "sub/../../x is outside the folder", false},
           {"out", "out leads outside the folder", false},
           {"sibling", "sibling leads outside the folder", false},
           {"old-dir/secret.txt", "old-dir/secret.txt leads outside the folder", false},
           {"old-dir/new.txt", "old-dir/new.txt leads outside the folder", false},
           {"none/x.txt", r + "/none cannot be read (No such file or directory (os error 2))", false},
           {std::string_view("a.txt\0.png", 10),
            r + std::string("/a.txt\0.png", 11) + " cannot be read (Invalid argument (os error 22))", false},
       }) {
    const auto resolved = resolve_inside_folder(r, c.rel);
    if (c.ok) {
      ASSERT_TRUE(resolved) << c.rel << ": " << resolved.error();
      EXPECT_EQ(resolved->string(), c.expected);
    } else {
      ASSERT_FALSE(resolved) << c.rel;
      EXPECT_EQ(resolved.error(), c.expected);
    }
  }
  // The folder itself is resolved before the file, so the sentence names the missing folder and
  // not "a".
  EXPECT_EQ(resolve_inside_folder((base / "gone").string(), "a").error(),
            (base / "gone").string() + " cannot be read (No such file or directory (os error 2))");
}

}  // namespace
}  // namespace morvik::ide
