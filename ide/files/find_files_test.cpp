/*
 * Checks the scoring, listing, caching and searching against real files, links, FIFOs and git
 * repositories built in temporary folders. The cache test moves a clock by hand instead of
 * waiting, and the search tests use inputs that would give extra matches if a limit or a filter
 * failed.
 */
#include "ide/files/find_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// Keeps the order of the hits, so a comparison checks the ranking as well as the paths.
std::vector<std::string> rels(const auto& hits) {
  std::vector<std::string> out;
  for (const auto& hit : hits) out.push_back(hit.rel);
  return out;
}

// Each query goes through find_terms first, as in find_everywhere, so the table covers the
// splitting and slash handling too. In "main zq" the first term matches, but the missing second
// one discards the path.
TEST(FindScore, HoldsTheWorkedScores) {
  struct Case {
    std::string_view query, path;
    std::optional<std::int64_t> score;
  };
  for (const auto& c : std::initializer_list<Case>{
           {"main rs", "src/main.rs", 1984},  // 1000 + 995 - 11
           {"mrs", "src/main.rs", 181},       // letters in order, 8 passed over: 200 - 8 - 11
           {"src", "src/main.rs", 589},       // only in the folder part: 600 - 11
           {"MAIN", "Src\\Main.rs", 989},     // case and "\\" do not matter
           {"main zq", "src/main.rs", std::nullopt},
           {"", "src/main.rs", -11},
       }) {
    EXPECT_EQ(find_score(c.path, find_terms(c.query)), c.score) << c.query << " in " << c.path;
  }
}

TEST(FindFiles, MatchesEveryWordInAnyCaseShortestFirstAndWalksAFolderOutsideGit) {
  TempDir tmp;
  const stdfs::path base = stdfs::canonical(tmp.path());
  testing::make_repository(base / "repo");
  write_file(base / "repo" / "docs" / "README.md", "");
  write_file(base / "repo" / ".gitignore", "build/\n");
  write_file(base / "repo" / "build" / "readme.md", "");
  write_file(base / "repo" / "new me.txt", "");  // untracked, not ignored
  write_file(base / "plain" / "b" / "me2", "");
  write_file(base / "plain" / "a" / "me1", "");
  write_file(base / "plain" / "node_modules" / "me", "");
  write_file(base / "plain" / ".git" / "me", "");
  write_file(base / "outside" / "me-out", "");
  // The link leads back to the walk's own root, which is already recorded as seen, so nothing is
  // listed through it.
  stdfs::create_directory_symlink(base / "plain", base / "plain" / "a" / "loop");        // a cycle
  stdfs::create_directory_symlink(base / "outside", base / "plain" / "a" / "out-link");  // leads out
  ::mkfifo((base / "plain" / "me-fifo").c_str(), 0644);

  const std::vector<SearchRoot> roots{{(base / "repo").string(), "repo"}, {(base / "plain").string(), ""}};
  // Splits into "read" and "me", which both occur inside "readme". The ignored build/readme.md
  // would match too if git's ignore rules were not applied.
  const auto hits = find_files(roots, "Read ME");
  EXPECT_EQ(rels(hits), (std::vector<std::string>{"README.md", "docs/README.md"}));
  EXPECT_EQ(hits[0].repository, "repo");
  // Walked outside git: no node_modules, no .git, nothing through a link out, a cycle, or a FIFO.
  auto all = rels(find_files(roots, "me"));
  ASSERT_EQ(all.size(), 5u);
  // The first two hits, "a/me1" and "b/me2", are both 5 bytes long and come in whatever order the
  // folder gives them, so only the lengths 9, 10 and 14 after them have a fixed order.
  EXPECT_EQ(std::vector<std::string>(all.begin() + 2, all.end()),
            (std::vector<std::string>{"README.md", "new me.txt", "docs/README.md"}));
  // Sorting takes that unspecified order out, so the full set can be compared.
  std::ranges::sort(all);
  EXPECT_EQ(all, (std::vector<std::string>{"README.md", "a/me1", "b/me2", "docs/README.md", "new me.txt"}));
}

TEST(FileListCache, ReusesAListWhileTheIndexAndHeadStandAndForUnderThirtySeconds) {
  TempDir tmp;
  const stdfs::path repo = stdfs::canonical(tmp.path()) / "repo";
  testing::make_repository(repo);
  // Time stands still unless the test moves it, so a relisting at an unchanged time must come from
  // the index or HEAD.
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  FileListCache cache({}, [&] { return now; });
  const auto first = cache.files(repo.string());
  EXPECT_EQ(*first, FileList{"README.md"});
  EXPECT_EQ(cache.files(repo.string()).get(), first.get());  // shared, not copied
  now += std::chrono::seconds(29);
  cache.files(repo.string());
  EXPECT_EQ(cache.listings(), 1u);
  // Now exactly 30 seconds since the listing, which is no longer fresh. The reuse at 29 seconds
  // did not restart the count.
  now += std::chrono::seconds(1);
  cache.files(repo.string());
  EXPECT_EQ(cache.listings(), 2u);
  testing::sh_ok("git checkout -q -b other", repo);  // HEAD changes
  cache.files(repo.string());
  EXPECT_EQ(cache.listings(), 3u);
  write_file(repo / "added.txt", "");
  // Writing the file alone touches neither the index nor HEAD; adding it rewrites the index, and
  // that is what makes the cache list again.
  testing::sh_ok("git add added.txt", repo);  // the index changes
  EXPECT_EQ(cache.files(repo.string())->size(), 2u);
  EXPECT_EQ(cache.listings(), 4u);
}

TEST(SearchFiles, GitGrepIsReadAsItRunsAndStopsAtTwoHundredAcrossRoots) {
  TempDir tmp;
  const stdfs::path base = stdfs::canonical(tmp.path());
  testing::make_repository(base / "repo");
  std::string many;
  // Git's output for these lines is well over one 65536-byte read, so lines split between reads
  // would occur if the search did not stop early.
  for (int i = 0; i < 5000; ++i) many += "  needle " + std::to_string(i) + "\n";
  write_file(base / "repo" / "many.txt", many);
  write_file(base / "repo" / ".gitignore", "*.log\n");
  write_file(base / "repo" / "hidden.log", "needle\n");
  testing::make_repository(base / "second");
  write_file(base / "second" / "x.txt", "needle\n");

  // The first root alone fills the limit, so the match in the second must not appear. The blanks
  // and capitals in the query must make no difference.
  const auto matches = search_files({{(base / "repo").string(), ""}, {(base / "second").string(), ""}}, "  NEEDLE ");
  ASSERT_EQ(matches.size(), k_most_matches);
  // The file was never added to git, so this also shows that untracked files are searched.
  EXPECT_EQ(matches[0].rel, "many.txt");
  EXPECT_EQ(matches[0].line, 1u);
  EXPECT_EQ(matches[0].text, "needle 0");
  EXPECT_EQ(matches[199].line, 200u);
  EXPECT_TRUE(search_files({{(base / "repo").string(), ""}}, "  ").empty());
  // A repository where git finds nothing is not walked: the ignored file stays unreported.
  EXPECT_TRUE(search_files({{(base / "repo").string(), ""}}, "no such text").empty());
  EXPECT_TRUE(std::ranges::none_of(search_files({{(base / "repo").string(), ""}}, "needle 4999"),
                                   [](const SearchMatch& m) { return m.rel == "hidden.log"; }));
}

// Relies on the temporary folder lying outside any work tree; inside one, search_files would not
// walk it.
TEST(SearchFiles, WalksAFolderOutsideGitReadingOnlySmallUtf8RegularFilesInside) {
  TempDir tmp;
  const stdfs::path base = stdfs::canonical(tmp.path());
  const stdfs::path plain = base / "plain";
  write_file(plain / "a.txt", "first\r\n\tThe Needle here\nlast needle");
  write_file(plain / "node_modules" / "x.txt", "needle\n");
  // A lone E9 byte is not valid UTF-8, so the whole file is passed over although the word before
  // it is plain ASCII.
  write_file(plain / "latin1.txt", "needle caf\xE9\n");
  // The word stands at the very start, so reading just the first part of the file would wrongly
  // report it.
  write_file(plain / "big.txt", "needle\n" + std::string(3 << 20, 'x'));
  write_file(base / "outside" / "o.txt", "needle\n");
  stdfs::create_directory_symlink(base / "outside", plain / "out");
  stdfs::create_directory_symlink(plain, plain / "loop");
  ::mkfifo((plain / "pipe").c_str(), 0644);

  const auto matches = search_files({{plain.string(), ""}}, "needle");
  ASSERT_EQ(matches.size(), 2u);
  EXPECT_EQ(matches[0].rel, "a.txt");
  EXPECT_EQ(matches[0].line, 2u);
  EXPECT_EQ(matches[0].text, "The Needle here");
  EXPECT_EQ(matches[1].line, 3u);
}

TEST(ShapedLine, TrimsAndCutsAtTwoHundredCharacters) {
  EXPECT_EQ(shaped_line("\t x \n"), "x");
  EXPECT_EQ(shaped_line(std::string(200, 'a')), std::string(200, 'a'));
  std::string long_line;
  // Each "é" takes two bytes, so the line has 250 characters in 500 bytes. A cut counted in bytes
  // would keep 100 of them instead of 200.
  for (int i = 0; i < 250; ++i) long_line += "é";
  std::string expected;
  for (int i = 0; i < 200; ++i) expected += "é";
  EXPECT_EQ(shaped_line(long_line), expected + "…");
}

}  // namespace
}  // namespace morvik::ide
