#include "common/fs/write_atomic.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testsupport/testsupport.hpp"

namespace morvik::fs {
namespace {

using morvik::testing::read_file;
using morvik::testing::TempDir;
using morvik::testing::write_file;
namespace stdfs = std::filesystem;

std::vector<std::string> names_in(const stdfs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : stdfs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WriteAtomic, WritesWholeFilesMakingFoldersAndLeavesNoSiblingBehind) {
  TempDir dir;
  const auto target = dir / "a" / "b" / "state.json";
  ASSERT_TRUE(write_file_atomic(target, "{\"v\":1}").has_value());
  EXPECT_EQ(read_file(target), "{\"v\":1}");
  ASSERT_TRUE(write_file_atomic(target, "{}").has_value());
  EXPECT_EQ(read_file(target), "{}");
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"state.json"});
}

TEST(WriteAtomic, AReplacedFileKeepsItsPermissions) {
  TempDir dir;
  const auto target = dir / "accounts.json";
  write_file(target, "old");
  ::chmod(target.c_str(), 0600);
  ASSERT_TRUE(write_file_atomic(target, "new").has_value());
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(WriteAtomic, FailuresNameTheirStepAndLeaveTheOldContentAlone) {
  TempDir dir;
  using Step = AtomicWriteError::Step;
  EXPECT_EQ(write_file_atomic("", "x").error().step, Step::no_folder);
  EXPECT_EQ(write_file_atomic("/", "x").error().step, Step::no_folder);

  write_file(dir / "plain", "not a folder");
  auto no_folder = write_file_atomic(dir / "plain" / "sub" / "f.json", "x");
  ASSERT_FALSE(no_folder.has_value());
  EXPECT_EQ(no_folder.error().step, Step::make_folder);
  EXPECT_EQ(no_folder.error().path, dir / "plain" / "sub");

  // A target that is a folder cannot be replaced by a file: the rename fails, the folder and what
  // it holds stay, and the temporary sibling is gone.
  write_file(dir / "state.json" / "inside", "kept");
  auto refused = write_file_atomic(dir / "state.json", "new");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().step, Step::replace);
  EXPECT_EQ(refused.error().error.value(), EISDIR);
  EXPECT_EQ(read_file(dir / "state.json" / "inside"), "kept");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"plain", "state.json"}));
}

TEST(WriteAtomic, FailuresAreWholeSentencesNamingThePlace) {
  TempDir dir;
  EXPECT_EQ(write_file_atomic("/", "x").error().sentence(), "a file needs a folder");
  EXPECT_EQ(write_file_atomic("", "x").error().sentence(), "a file needs a folder");

  write_file(dir / "plain", "a file, not a folder");
  EXPECT_EQ(write_file_atomic(dir / "plain" / "sub" / "state.json", "x").error().sentence(),
            (dir / "plain" / "sub").string() + " could not be made (Not a directory (os error 20)).");

  write_file(dir / "state.json" / "inside", "kept");
  EXPECT_EQ(write_file_atomic(dir / "state.json", "x").error().sentence(),
            (dir / "state.json").string() + " could not be written (Is a directory (os error 21)).");
  EXPECT_EQ(read_file(dir / "state.json" / "inside"), "kept");
}

TEST(WriteAtomic, AWriterKilledMidWayLeavesTheOldFileOrTheNewOneNeverATornOne) {
  TempDir dir;
  const auto target = dir / "board.json";
  // Large enough that a kill regularly lands inside a write.
  const std::string old_content(4 << 20, 'o');
  const std::string new_content(4 << 20, 'n');
  ASSERT_TRUE(write_file_atomic(target, old_content).has_value());

  for (int round = 0; round < 12; ++round) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      ::close(ready[0]);
      (void)::write(ready[1], "r", 1);
      for (int i = 0;; ++i) (void)write_file_atomic(target, i % 2 ? old_content : new_content);
    }
    ::close(ready[1]);
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::usleep(static_cast<useconds_t>(round * 700));  // a different point of the loop each round
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);

    const std::string now = read_file(target);
    EXPECT_TRUE(now == old_content || now == new_content) << "round " << round << ": " << now.size() << " bytes";
  }
}

}  // namespace
}  // namespace morvik::fs
