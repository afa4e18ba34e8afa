/*
 * Checks write_file_atomic on a real temporary folder: what is on the disk after a success, and
 * the exact sentence after a failure.
 */
#include "ide/proc/files.hpp"

#include <gtest/gtest.h>

#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

using morvik::testing::read_file;
using morvik::testing::TempDir;
using morvik::testing::write_file;

TEST(WriteFileAtomic, ReplacesTheWholeFileAndMakesMissingFolders) {
  TempDir dir;
  const auto target = dir / "extensions" / "x" / "choices.json";
  ASSERT_TRUE(write_file_atomic(target, "{\"enabled\":true}").has_value());
  ASSERT_TRUE(write_file_atomic(target, "{}").has_value());
  EXPECT_EQ(read_file(target), "{}");
  // A single entry in the folder proves that neither write left its temporary sibling behind.
  EXPECT_EQ(
      std::distance(std::filesystem::directory_iterator(target.parent_path()), std::filesystem::directory_iterator{}),
      1);
}

TEST(WriteFileAtomic, FailuresAreWholeSentencesNamingThePlace) {
  TempDir dir;
  EXPECT_EQ(write_file_atomic("/", "x").error(), "a file needs a folder");
  EXPECT_EQ(write_file_atomic("", "x").error(), "a file needs a folder");

  // A plain file stands where a parent folder is needed, so making the folder fails.
  write_file(dir / "plain", "a file, not a folder");
  EXPECT_EQ(write_file_atomic(dir / "plain" / "sub" / "state.json", "x").error(),
            (dir / "plain" / "sub").string() + " could not be made (Not a directory (os error 20)).");

  // A folder with content stands at the target: the sibling can be written but not renamed over
  // it, so the sentence names the target.
  write_file(dir / "state.json" / "inside", "kept");
  EXPECT_EQ(write_file_atomic(dir / "state.json", "x").error(),
            (dir / "state.json").string() + " could not be written (Is a directory (os error 21)).");
  EXPECT_EQ(read_file(dir / "state.json" / "inside"), "kept");
}

}  // namespace
}  // namespace morvik::ide
