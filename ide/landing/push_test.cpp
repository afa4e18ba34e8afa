// Pushing landed work to a real bare origin, and the push setting's file.
#include "ide/landing/push.hpp"

#include <gtest/gtest.h>

#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using testing::make_repository;
using testing::sh_ok;
using testing::TempDir;

// Origin is a bare repository on disk that already holds main, so pushes need no network and the
// first new commit is a fast-forward.
class Push : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::isolate_git(); }
  void SetUp() override {
    make_repository(repo_);
    sh_ok("git init -q --bare -b main " + origin_.string());
    sh_ok("git remote add origin " + origin_.string() + " && git push -q origin main", repo_);
  }
  TempDir dir_;
  stdfs::path repo_ = dir_ / "shop";
  stdfs::path origin_ = dir_ / "origin.git";
};

// The steps build on each other: each one starts from the history the previous one left in repo_
// and origin_.
TEST_F(Push, EachWayAPushEndsHasItsSentence) {
  const stdfs::path lonely = dir_ / "lonely";
  make_repository(lonely);
  EXPECT_EQ(push_landed_branch(lonely, "main"), "Landed here only: this repository has no origin to push to.");

  sh_ok("git commit -q --allow-empty -m landed", repo_);
  EXPECT_EQ(push_landed_branch(repo_, "main"), "Pushed main to origin.");
  EXPECT_EQ(sh_ok("git rev-parse main", origin_), sh_ok("git rev-parse main", repo_));

  // Origin holds work this checkout lacks.
  const stdfs::path other = dir_ / "other";
  // A second clone pushes its own commit, then repo_ commits without fetching it. The two
  // histories now part, so only a forced push could succeed.
  sh_ok("git clone -q " + origin_.string() + " " + other.string());
  sh_ok("git commit -q --allow-empty -m theirs && git push -q origin main", other);
  sh_ok("git commit -q --allow-empty -m ours", repo_);
  EXPECT_EQ(push_landed_branch(repo_, "main"),
            "Not pushed: origin's main has work this checkout doesn't, so it isn't a fast-forward. Nothing was "
            "forced; the landing is kept here.");
  EXPECT_NE(sh_ok("git rev-parse main", origin_), sh_ok("git rev-parse main", repo_)) << "nothing was forced";

  // A hook that declines, whose own words would look like git's rejection to a careless reader.
  sh_ok("git pull -q --no-rebase --no-edit origin main", repo_);
  // The pull above merged origin's commit, so this push would be a fast-forward and only the hook
  // can refuse it. The hook's words go to standard error and must not lead to the fast-forward
  // sentence.
  testing::write_file(origin_ / "hooks" / "pre-receive",
                      "#!/bin/sh\necho 'rejected: non-fast-forward pushes are not welcome on Fridays' >&2\nexit 1\n");
  // Git skips a hook that is not executable, and the push would then succeed.
  stdfs::permissions(origin_ / "hooks" / "pre-receive", stdfs::perms::owner_all);
  EXPECT_EQ(push_landed_branch(repo_, "main"),
            "Not pushed (origin refused it: [remote rejected] (pre-receive hook declined)); the landing is kept here.");
}

// The remote is configured, so the check for an origin passes, but its path does not exist and git
// fails before it reports on any ref. Git's message can span several lines; the sentence must hold
// one.
TEST_F(Push, AFailureWithoutPorcelainOrWordsIsReportedInGitsFirstLine) {
  sh_ok("git remote set-url origin " + (dir_ / "nowhere.git").string(), repo_);
  const std::string said = push_landed_branch(repo_, "main");
  EXPECT_TRUE(said.starts_with("Not pushed (")) << said;
  EXPECT_TRUE(said.ends_with("); the landing is kept here.")) << said;
  EXPECT_EQ(said.find('\n'), std::string::npos) << said;
}

// Walks one settings file through its states: absent, listed, respelled, emptied, damaged and
// replaced.
TEST(PushSetting, OffIsListedOnceOnRemovesEverySpellingAndADamagedFileIsSetAside) {
  TempDir dir;
  const stdfs::path file = dir / "landing-push.json";
  EXPECT_TRUE(push_enabled_for(dir.path(), "/src/shop"));
  ASSERT_TRUE(set_landing_push(dir.path(), "/src/shop", false).has_value());
  // Doubled and trailing slashes name the same folder, so this entry replaces the first one
  // instead of joining it.
  ASSERT_TRUE(set_landing_push(dir.path(), "/src//shop/", false).has_value());
  EXPECT_EQ(read_landing_push_list(dir.path()), std::vector<std::string>{"/src//shop/"});
  EXPECT_FALSE(push_enabled_for(dir.path(), "/src/shop"));
  EXPECT_TRUE(push_enabled_for(dir.path(), "/src/Shop")) << "letter case names another folder here";
  ASSERT_TRUE(set_landing_push(dir.path(), "/src/shop", true).has_value());
  // Switching the last path back on leaves an empty list in the file; the file itself is not
  // deleted.
  EXPECT_EQ(testing::read_file(file), "[]");

  // The array is never closed, so the whole file fails to parse and even the readable "/src/blog"
  // entry does not count.
  testing::write_file(file, "[\"/src/blog\", 3");
  EXPECT_TRUE(push_enabled_for(dir.path(), "/src/blog")) << "a damaged file pushes everywhere";
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(set_landing_push(dir.path(), "/src/api", false).has_value());
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(testing::read_file(dir / "landing-push.json.unreadable"), "[\"/src/blog\", 3");
  EXPECT_TRUE(said.starts_with("pushing after landing: " + file.string() + " could not be read (")) << said;
  EXPECT_TRUE(said.ends_with("; it is kept as " + file.string() + ".unreadable.\n")) << said;
  // Nothing is carried over from the damaged file: the new list holds only the path just switched
  // off.
  EXPECT_EQ(read_landing_push_list(dir.path()), std::vector<std::string>{"/src/api"});
}

}  // namespace
}  // namespace morvik::ide
