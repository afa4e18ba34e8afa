#include "platform/beneath.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/fs/own_folder.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::platform {
namespace {

namespace fs = std::filesystem;
using morvik::testing::TempDir;
using morvik::testing::write_file;

// A root with a file, a folder, links that stay inside and links that lead out, and a FIFO; a
// sibling folder "outside" that nothing may reach.
struct Fixture {
  TempDir tmp;
  fs::path root = tmp.path() / "root";
  fs::path outside = tmp.path() / "outside";
  Fixture() {
    fs::create_directories(root / "src");
    fs::create_directories(outside);
    write_file(root / "src" / "a.txt", "inside");
    write_file(outside / "secret.txt", "outside");
    fs::create_symlink("a.txt", root / "src" / "near");
    fs::create_symlink(outside / "secret.txt", root / "out-file");
    fs::create_symlink("../../outside/secret.txt", root / "src" / "climb");
    fs::create_symlink(outside / "planted.txt", root / "dangling-out");
    fs::create_symlink(outside, root / "out-folder");
    ::mkfifo((root / "fifo").c_str(), 0644);
  }
};

TEST(OpenBeneath, RefusesEveryWayOutAndCreatesNothingOutside) {
  Fixture f;
  for (const BeneathWay way : {BeneathWay::best, BeneathWay::by_parts}) {
    const auto folder = open_folder(f.root);
    ASSERT_TRUE(folder);
    for (const std::string_view rel : {"../outside/secret.txt", "src/../../outside/secret.txt", "/etc/passwd",
                                       "out-file", "src/climb", "out-folder/secret.txt", "out-folder/new.txt"}) {
      const auto opened = open_beneath(*folder, rel, O_RDONLY, 0, way);
      EXPECT_FALSE(opened) << rel;
      if (!opened) {
        EXPECT_TRUE(leads_out(opened.error()) || opened.error() == std::errc::not_a_directory) << rel;
      }
    }
    // Writing through a dangling link, or into a linked folder, must not make a file out there.
    for (const std::string_view rel : {"dangling-out", "out-folder/new.txt"}) {
      EXPECT_FALSE(open_beneath(*folder, rel, O_WRONLY | O_CREAT, 0644, way)) << rel;
    }
    EXPECT_FALSE(fs::exists(f.outside / "planted.txt"));
    EXPECT_FALSE(fs::exists(f.outside / "new.txt"));
  }
}

TEST(OpenBeneath, OpensPlainPathsAndTheFolderItselfAndFollowsInsideLinksOnlyWhereTheKernelResolves) {
  Fixture f;
  const auto folder = open_folder(f.root);
  ASSERT_TRUE(folder);
  for (const BeneathWay way : {BeneathWay::best, BeneathWay::by_parts}) {
    for (const std::string_view rel : {"src/a.txt", "./src//a.txt", "src/"}) {
      EXPECT_TRUE(open_beneath(*folder, rel, O_PATH, 0, way)) << rel;
    }
    const auto self = open_beneath(*folder, "", O_PATH | O_DIRECTORY, 0, way);
    ASSERT_TRUE(self);
    EXPECT_EQ(descriptor_path(*self).value(), fs::canonical(f.root));
  }
  // A link inside pointing inside: followed by the kernel, refused part by part.
  const auto near = open_beneath(*folder, "src/near", O_PATH);
  ASSERT_TRUE(near);
  EXPECT_EQ(descriptor_path(*near).value(), fs::canonical(f.root / "src" / "a.txt"));
  const auto by_parts = open_beneath(*folder, "src/near", O_PATH, 0, BeneathWay::by_parts);
  ASSERT_FALSE(by_parts);
  EXPECT_TRUE(leads_out(by_parts.error()));
}

// The starting folder is taken as the caller names it, links and all, but below one of the
// program's own folders no link on the way leads it elsewhere.
TEST(OpenBeneath, AStartingFolderBelowAnOwnFolderIsNotReachedThroughALink) {
  TempDir dir;
  fs::create_directories(dir / "outside" / "store");
  fs::create_directories(dir / "data");
  fs::create_symlink(dir / "outside", dir / "data" / "extensions");
  EXPECT_TRUE(open_folder(dir / "data" / "extensions" / "store"));
  const morvik::fs::OwnFolderMark mark(dir / "data");
  const auto refused = open_folder(dir / "data" / "extensions" / "store");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), morvik::fs::link_on_the_way());
  EXPECT_FALSE(open_folder(dir / "data" / "extensions")) << "nor a link at the folder's own name";
}

TEST(OpenBeneath, ReopensOnlyARegularFileForReadingAndNeverOpensAFifo) {
  Fixture f;
  const auto folder = open_folder(f.root);
  ASSERT_TRUE(folder);
  const auto fifo = open_beneath(*folder, "fifo", O_PATH);
  ASSERT_TRUE(fifo);
  const auto refused = reopen_regular_for_reading(*fifo);  // would block forever were it opened
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), std::errc::invalid_argument);

  const auto file = open_beneath(*folder, "src/a.txt", O_PATH);
  ASSERT_TRUE(file);
  const auto readable = reopen_regular_for_reading(*file);
  ASSERT_TRUE(readable);
  char buffer[16] = {};
  EXPECT_EQ(::read(readable->get(), buffer, sizeof buffer), 6);
  EXPECT_EQ(std::string_view(buffer), "inside");
}

}  // namespace
}  // namespace morvik::platform
