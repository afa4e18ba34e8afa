#include "ide/preview/stale_profiles.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

TEST(StaleProfiles, RemovesOnlyOldProfilesNoBrowserHolds) {
  testing::TempDir tmp;
  namespace stdfs = std::filesystem;
  auto age = [](const stdfs::path& p, std::chrono::hours h) {
    stdfs::last_write_time(p, stdfs::file_time_type::clock::now() - h);
  };
  const auto old_one = tmp / "preview-profile-morvik-ide-preview-1";
  const auto held = tmp / "preview-profile-morvik-ide-preview-2";
  const auto fresh = tmp / "preview-profile-morvik-ide-preview-3";
  const auto other = tmp / "someone-elses-folder";
  for (const auto& p : {old_one, held, fresh, other}) testing::write_file(p / "Default" / "x", "x");
  stdfs::create_symlink("host-" + std::to_string(::getpid()), held / "SingletonLock");
  for (const auto& p : {old_one, held, other}) age(p, std::chrono::hours(2));

  const auto sweep = remove_stale_preview_profiles(tmp.path());
  EXPECT_EQ(sweep.removed, 1u);
  EXPECT_EQ(sweep.in_use, 1u);
  EXPECT_EQ(sweep.too_new, 1u);
  EXPECT_FALSE(stdfs::exists(old_one));
  EXPECT_TRUE(stdfs::exists(held) && stdfs::exists(fresh) && stdfs::exists(other));
  EXPECT_EQ(profile_sweep_line(sweep), "checking-browser profiles: 1 removed, 1 still in use, 1 too new to touch");
}

}  // namespace
}  // namespace morvik::ide
