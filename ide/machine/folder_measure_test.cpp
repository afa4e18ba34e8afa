/*
 * Checks measuring, the old and recent split of temporary folders, size texts, free disk and
 * cargo's folders against real files in a temporary folder. Budgets come from `fresh` and
 * environments from `env_of`, so limits and variables are set per case and the process's own
 * environment is not consulted for them. File times are stamped explicitly, which lets hours of
 * age be tested without waiting.
 */
#include "ide/machine/folder_measure.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "ide/machine/care_places.hpp"
#include "ide/machine/cargo_cache.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using testing::write_file;

// The deadline runs from this call, 30 seconds ahead, so in the cut-short cases it is the entry or
// depth limit that is meant to stop the reading.
LookBudget fresh(std::uint64_t entry_limit = 300000, std::uint64_t depth = 48) {
  return {0, entry_limit, depth, std::chrono::steady_clock::now() + std::chrono::seconds(30)};
}

// The reader owns its map, so it stays valid after the caller's temporary is gone. A variable
// missing from the map gives none, which differs from one set to an empty string.
platform::EnvReader env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    const auto it = vars.find(name);
    return it == vars.end() ? std::nullopt : std::optional(it->second);
  };
}

TEST(MeasureFolder, CountsFilesNeverFollowsLinksAndStopsWithTheBudget) {
  testing::TempDir dir;
  write_file(dir / "big" / "blob", std::string(5000, 'b'));
  write_file(dir / "tree" / "a", std::string(100, 'a'));
  write_file(dir / "tree" / "sub" / "b", std::string(10, 'b'));
  stdfs::create_directory_symlink(dir / "big", dir / "tree" / "link");
  auto budget = fresh();
  EXPECT_EQ(measure_folder(budget, dir / "tree").bytes, 110u) << "the link counts nothing";
  // Four entries are a, sub and link in the tree, then b inside sub. The link is counted as read
  // though it adds no bytes.
  EXPECT_EQ(budget.entries_read, 4u);
  EXPECT_EQ(measure_folder(budget, dir / "tree" / "link").bytes, 0u) << "not even a link at the root";
  EXPECT_EQ(measure_folder(budget, dir / "missing").bytes, 0u);
  EXPECT_TRUE(measure_folder(budget, dir / "missing").complete);

  for (int i = 0; i < 5; ++i) write_file(dir / "five" / std::to_string(i), "x");
  // The third entry brings the count to the limit and is not sized, so only two of the five
  // one-byte files are added.
  auto three = fresh(3);
  const Measurement part = measure_folder(three, dir / "five");
  EXPECT_EQ(part.bytes, 2u);
  EXPECT_FALSE(part.complete);
  EXPECT_EQ(three.entries_read, 3u);
  const Measurement file = measure_folder(three, dir / "five" / "0");
  EXPECT_EQ(file.bytes, 1u) << "a file root spends nothing";
  EXPECT_TRUE(file.complete);
  // The budget is already spent by the earlier measurement, so this folder is not even opened:
  // sharing a budget carries its exhaustion along.
  EXPECT_FALSE(measure_folder(three, dir / "tree").complete);

  stdfs::path deep = dir / "deep";
  // Puts a one-byte file at each of the levels 0 to 7, so the byte total tells how many levels
  // were read.
  for (int level = 0; level <= 7; ++level) {
    write_file(deep / "f", "1");
    deep /= "d";
  }
  // At level 5 the next folder would be level 6, past the limit, so it is skipped and the result
  // marked incomplete; the files of levels 0 to 5 make 6 bytes.
  auto shallow = fresh(300000, 5);
  const Measurement cut = measure_folder(shallow, dir / "deep");
  EXPECT_EQ(cut.bytes, 6u) << "levels 0 to 5";
  EXPECT_FALSE(cut.complete);
}

TEST(OwnTempFolders, OldAndRecentByTheNewestChangeOfAnythingInThem) {
  testing::TempDir dir;
  const auto now = std::chrono::system_clock::now();
  // Counts back from the one `now` also handed to the code under test, so ages are exact to the
  // second. A negative `ago` gives a time in the future. A link is stamped itself, not what it
  // leads to.
  const auto stamp = [&](const stdfs::path& p, std::chrono::seconds ago) {
    const auto t = std::chrono::system_clock::to_time_t(now - ago);
    const timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  };
  // Stamps every entry of a folder, deepest first, `ago`.
  const auto stamp_all = [&](const stdfs::path& p, std::chrono::seconds ago) {
    // The paths are collected before any time is changed. The iterator lists a folder before its
    // contents, so going through the list backward reaches the contents first.
    std::vector<stdfs::path> all;
    for (const auto& e : stdfs::recursive_directory_iterator(p)) all.push_back(e.path());
    for (auto it = all.rbegin(); it != all.rend(); ++it) stamp(*it, ago);
    stamp(p, ago);
  };
  write_file(dir / "MORVIK-IDE-preview" / "x", "x");
  stamp_all(dir / "MORVIK-IDE-preview", std::chrono::hours(2));
  write_file(dir / "morvik-ide-recent", "x");
  stamp(dir / "morvik-ide-recent", std::chrono::minutes(10));
  write_file(dir / "morvik-ide-future", "x");
  stamp(dir / "morvik-ide-future", -std::chrono::hours(1));
  // Two hours old but without the dash after "ide", so it must appear in neither result.
  write_file(dir / "morvik-ideX", "x");
  stamp(dir / "morvik-ideX", std::chrono::hours(2));
  // Written into seconds ago, deep down, under folders whose own times are old.
  write_file(dir / "morvik-ide-busy" / "a" / "b" / "now.txt", "x");
  stamp_all(dir / "morvik-ide-busy", std::chrono::hours(2));
  // Has to follow `stamp_all`, which would otherwise make this file two hours old as well.
  stamp(dir / "morvik-ide-busy" / "a" / "b" / "now.txt", std::chrono::seconds(5));
  // A link counts by its own time: the fresh file it leads to is no part of the folder.
  write_file(dir / "elsewhere" / "fresh.txt", "x");
  stdfs::create_directories(dir / "morvik-ide-linked");
  stdfs::create_directory_symlink(dir / "elsewhere", dir / "morvik-ide-linked" / "out");
  stamp_all(dir / "morvik-ide-linked", std::chrono::hours(2));

  LookBudget budget = fresh();
  const auto found = own_temp_folders(dir.path(), now, budget);
  // The upper-case name is matched through lower-casing but returned as spelled, and sorts first
  // because "M" comes before "m" in byte order.
  EXPECT_EQ(found.old, (std::vector<stdfs::path>{dir / "MORVIK-IDE-preview", dir / "morvik-ide-linked"}));
  // The three are the ten-minute-old file, the one stamped in the future and the busy folder.
  EXPECT_EQ(found.recent, 3u);
  EXPECT_TRUE(own_temp_folders(dir / "missing", now, budget).old.empty());

  // A folder read only in part, by the budget or the depth, is not called untouched.
  for (LookBudget cut : {fresh(2), fresh(300000, 1)}) {
    const auto partly = own_temp_folders(dir.path(), now, cut);
    EXPECT_EQ(std::ranges::count(partly.old, dir / "morvik-ide-busy"), 0);
    // A spent budget does not end the listing itself: all five matching entries are still sorted
    // into one half or the other.
    EXPECT_EQ(partly.old.size() + partly.recent, 5u);
  }
}

TEST(CarePlaces, SizeTextsAndFreeDiskWalkingUp) {
  struct Case {
    std::uint64_t bytes;
    bool complete;
    std::string text;
  };
  // The case of 1,073,322,394 bytes sits just under 1024 MB, where rounding reaches 1024 but the
  // unit must stay MB. The 5000 bytes show that "at least" is kept even when the figure rounds to
  // 0.
  for (const Case& c : std::initializer_list<Case>{{0, true, "0 MB"},
                                                   {1'073'741'824, true, "1.0 GB"},
                                                   {5000, false, "at least 0 MB"},
                                                   {1'073'322'394, true, "1024 MB"},  // 1023.6 MB
                                                   {1'610'612'736, true, "1.5 GB"},
                                                   {536'870'912, true, "512 MB"}})
    EXPECT_EQ(size_text(c.bytes, c.complete), c.text) << c.bytes;

  testing::TempDir dir;
  ASSERT_TRUE(free_disk_mb_of(dir / "not" / "made" / "yet")) << "measured where it would be made";
  // On the nearest folder that is there: shown on the process table's file system, which has no
  // free space and keeps it so, where a disk that other programs write to and free space on moves
  // between two readings.
  EXPECT_EQ(free_disk_mb_of("/proc/self/not/made"), std::optional<std::uint64_t>(0));
  // A variable set to nothing counts as unset, so the home decides.
  EXPECT_EQ(care_worktree_folder(env_of({{"MORVIK_IDE_WORKTREES", ""}, {"HOME", "/home/ann"}})),
            stdfs::path("/home/ann/.morvik/worktrees"));
  EXPECT_FALSE(care_free_disk_mb(env_of({{"MORVIK_IDE_WORKTREES", dir.path().string()}})))
      << "no cargo home without CARGO_HOME or HOME";
  // Neither the worktree folder nor cargo's build folder exists under this home, so both figures
  // come from climbing up to the temporary folder.
  EXPECT_TRUE(care_free_disk_mb(env_of({{"HOME", dir.path().string()}})));
}

TEST(CargoCache, TheHomeTheBuildFolderCargoNamesAndEachFolderOnce) {
  EXPECT_EQ(cargo_home(env_of({{"CARGO_HOME", ""}, {"HOME", "/home/ann"}})), stdfs::path("/home/ann/.cargo"));
  EXPECT_EQ(cargo_home(env_of({{"CARGO_HOME", "/opt/cargo"}})), stdfs::path("/opt/cargo"));
  EXPECT_FALSE(cargo_home(env_of({{"HOME", ""}})));

  struct Case {
    std::string output;
    std::optional<stdfs::path> dir;
  };
  // Besides the one good object, the cases give an empty string, text after the object, an array
  // as root and a number as the value; each must yield none and not an error.
  for (const Case& c : std::initializer_list<Case>{{R"({"build_directory": "/b/x"})", stdfs::path("/b/x")},
                                                   {R"({"build_directory": ""})", std::nullopt},
                                                   {R"({"build_directory": "/b/x"} more)", std::nullopt},
                                                   {R"(["/b/x"])", std::nullopt},
                                                   {R"({"build_directory": 3})", std::nullopt}})
    EXPECT_EQ(parse_cargo_build_directory(c.output), c.dir) << c.output;

  testing::TempDir dir;
  write_file(dir / "build" / "ab" / "cd" / "f", std::string(10, 'f'));
  write_file(dir / "wt" / "target" / "f", "x");
  std::set<stdfs::path> seen;
  auto budget = fresh();
  // Of the four candidates the second is the first spelled with "..", the third lies inside the
  // folder left out and the last does not exist, so one folder of 10 bytes remains.
  const auto measured = distinct_build_folders(
      {dir / "build" / "ab" / "cd", dir / "build" / "ab" / ".." / "ab" / "cd", dir / "wt" / "target", dir / "gone"},
      dir / "wt", seen, budget);
  ASSERT_EQ(measured.size(), 1u);
  EXPECT_EQ(measured[0].bytes, 10u);
}

}  // namespace
}  // namespace morvik::ide
