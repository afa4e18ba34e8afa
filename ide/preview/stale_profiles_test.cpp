/*
 * Runs one sweep over a temporary folder that holds an entry for each way a profile can be
 * treated, then checks the counts, what is left on disk and the summary line. The remover passed
 * in fails for one folder and really deletes the others.
 */
#include "ide/preview/stale_profiles.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;

// Sets only the entry's own time, which is the one the sweep reads; files inside it keep theirs.
void age(const stdfs::path& p, std::chrono::minutes by) {
  stdfs::last_write_time(p, stdfs::file_time_type::clock::now() - by);
}

TEST(StaleProfiles, RemovesOnlyOldProfileFoldersNoBrowserHoldsAndCountsTheRest) {
  testing::TempDir tmp;
  const auto old_one = tmp / "morvik-ide-preview-profile-1";
  // The prefix with nothing after it still counts as a profile name.
  const auto bare = tmp / "morvik-ide-preview-profile-";
  const auto held = tmp / "morvik-ide-preview-profile-2";
  const auto fresh = tmp / "morvik-ide-preview-profile-3";
  const auto stuck = tmp / "morvik-ide-preview-profile-4";
  const auto other_case = tmp / "MORVIK-IDE-PREVIEW-PROFILE-5";
  const auto other = tmp / "someone-elses-folder";
  for (const auto& p : {old_one, bare, held, fresh, stuck, other_case, other})
    testing::write_file(p / "Default" / "x", "x");
  testing::write_file(tmp / "morvik-ide-preview-profile-file", "a file");
  stdfs::create_directory_symlink(other, tmp / "morvik-ide-preview-profile-link");
  // The link's target need not exist, as only its text is read. It ends in this test's own process
  // id, which is certainly alive.
  stdfs::create_symlink("host-" + std::to_string(::getpid()), held / "SingletonLock");
  // Ageing comes after the folders are filled and the lock is made, since adding an entry to a
  // folder renews its modification time.
  for (const auto& p : {old_one, held, stuck, other_case, other}) age(p, std::chrono::minutes(120));
  // Sixty minutes is just old enough, because only an age under one hour is too new; the 59
  // minutes below fall short.
  age(bare, std::chrono::minutes(60));
  age(fresh, std::chrono::minutes(59));

  // A folder whose removal fails (the system refuses it) stays and counts as still in use.
  const auto sweep = remove_stale_preview_profiles(tmp.path(), [&](const stdfs::path& p) -> std::optional<std::string> {
    if (p == stuck) return std::string("Device or resource busy (os error 16)");
    return remove_folder_tree(p);
  });
  // Removed are old_one and bare, in use are held and stuck, too new is fresh. The rest add to no
  // count, not even the recent file and link, because the folder check comes before the age check.
  EXPECT_EQ(sweep.removed, 2u);
  EXPECT_EQ(sweep.in_use, 2u);
  EXPECT_EQ(sweep.too_new, 1u);
  EXPECT_FALSE(stdfs::exists(old_one) || stdfs::exists(bare));
  // symlink_status looks at the link itself, so the link must survive as well as its target.
  for (const auto& p : {held, fresh, stuck, other_case, other, tmp / "morvik-ide-preview-profile-file",
                        tmp / "morvik-ide-preview-profile-link"})
    EXPECT_TRUE(stdfs::exists(stdfs::symlink_status(p))) << p;
  EXPECT_EQ(profile_sweep_line(sweep), "checking-browser profiles: 2 removed, 2 still in use, 1 too new to touch");

  const auto none = remove_stale_preview_profiles(tmp / "missing");
  EXPECT_EQ(none.removed + none.in_use + none.too_new, 0u);
}

}  // namespace
}  // namespace morvik::ide
