/*
 * Checks on real temporary folders when the scratch folder may be used and when it may be emptied.
 * The first test runs a table of starting states through prepare_tmp_folder; the others follow
 * tidying with a live session, after it ends, and in folders whose marker is missing or different.
 * Foreign contents are read back afterwards to show they were left alone.
 */
#include "ide/sessions/session_tmp_folder.hpp"

#include <gtest/gtest.h>

#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using morvik::testing::read_file;
using morvik::testing::write_file;

const std::string k_marker(k_tmp_folder_marker);

TEST(SessionTmpFolder, IsUsedOnlyWhenNewEmptyOrAlreadyOurs) {
  struct Case {
    std::string_view label;
    std::function<void(const stdfs::path& tmp)> before;
    bool used;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"no .morvik folder yet", [](const stdfs::path&) {}, true},
           {"an empty folder without the marker", [](const stdfs::path& tmp) { stdfs::create_directories(tmp); }, true},
           {"our own, with files left in it",
            [](const stdfs::path& tmp) {
              write_file(tmp / ".gitignore", k_marker);
              write_file(tmp / "scratch", "x");
            },
            true},
           {"someone else's, with another marker",
            [](const stdfs::path& tmp) {
              write_file(tmp / ".gitignore", "*.log\n");
              write_file(tmp / "theirs", "x");
            },
            false},
       }) {
    // Each case gets a new folder, so what one case writes cannot decide the next.
    morvik::testing::TempDir dir;
    const stdfs::path tmp = dir / ".morvik" / "tmp";
    c.before(tmp);
    const auto prepared = prepare_tmp_folder(dir.path());
    EXPECT_EQ(prepared.has_value(), c.used) << c.label;
    if (c.used) {
      EXPECT_EQ(*prepared, tmp) << c.label;
      EXPECT_EQ(read_file(tmp / ".gitignore"), k_marker) << c.label;
    } else {
      // A refusal must also leave the foreign .gitignore as it was, not just return none.
      EXPECT_EQ(read_file(tmp / ".gitignore"), "*.log\n") << c.label;
    }
  }
  // The first line has 84 characters and a line break, and the second adds 2 more, which makes 87.
  // Folders on disk are recognised by this exact text, so changing it would make those already
  // marked look foreign.
  EXPECT_EQ(k_marker.size(), 87u);
}

Session live_in(const stdfs::path& folder, std::string id) {
  Session s;
  s.id = std::move(id);
  s.cwd = folder.string();
  s.live = true;
  return s;
}

TEST(SessionTmpFolder, TidyingWaitsForTheLastLiveSessionAndKeepsWhatElseIsThere) {
  morvik::testing::TempDir dir;
  const stdfs::path tmp = *prepare_tmp_folder(dir.path());
  write_file(tmp / "scratch" / "deep", "x");
  write_file(tmp / "file", "x");
  // This file lies beside tmp, not in it, so tidying must remove tmp yet keep .morvik.
  write_file(dir / ".morvik" / "recipes" / "build.md", "1. build\n");

  SessionRegistry registry;
  // The added slash makes the session's folder differ as text from the one being tidied, so the
  // match has to compare paths and not plain strings.
  registry.lock_anyway()->push_back(live_in(dir.path().string() + "/", "s1"));
  tidy_tmp_folder(registry, dir.path());
  EXPECT_TRUE(stdfs::exists(tmp / "file")) << "emptied under a live session";

  // The session stays in the registry; it is the live flag, not its presence, that holds tidying
  // back.
  registry.lock_anyway()->front().live = false;
  tidy_tmp_folder(registry, dir.path());
  EXPECT_FALSE(stdfs::exists(tmp));
  EXPECT_TRUE(stdfs::exists(dir / ".morvik" / "recipes" / "build.md"));

  // With the recipes gone, tmp is the last thing in .morvik, so this round must remove both.
  stdfs::remove_all(dir / ".morvik" / "recipes");
  prepare_tmp_folder(dir.path());
  tidy_tmp_folder(registry, dir.path());
  EXPECT_FALSE(stdfs::exists(dir / ".morvik"));
}

TEST(SessionTmpFolder, TidyingLeavesAFolderThatIsNotOursAlone) {
  morvik::testing::TempDir dir;
  // This ignores the same files as the real marker but lacks its comment line, so the exact
  // comparison fails.
  write_file(dir / ".morvik" / "tmp" / ".gitignore", "*\n");
  write_file(dir / ".morvik" / "tmp" / "theirs", "x");
  SessionRegistry registry;
  tidy_tmp_folder(registry, dir.path());
  EXPECT_TRUE(stdfs::exists(dir / ".morvik" / "tmp" / "theirs"));
}

TEST(SessionTmpFolder, AFolderInTheMarkersPlaceMakesTheFolderSomeoneElses) {
  morvik::testing::TempDir dir;
  const stdfs::path tmp = dir / ".morvik" / "tmp";
  // Writing a file below .gitignore makes .gitignore a folder. It cannot be read as the marker,
  // yet it counts as an entry, so the folder is neither empty nor owned.
  write_file(tmp / ".gitignore" / "inside", "x");
  EXPECT_EQ(prepare_tmp_folder(dir.path()), std::nullopt);
  SessionRegistry registry;
  tidy_tmp_folder(registry, dir.path());
  EXPECT_EQ(read_file(tmp / ".gitignore" / "inside"), "x");
}

}  // namespace
}  // namespace morvik::ide
