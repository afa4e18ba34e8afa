/*
 * Appends to real files in a temporary folder and checks the offsets answered, the bytes left
 * behind and the refusals. The first test builds up one log call by call, so each expected offset
 * depends on the appends before it.
 */
#include "common/fs/append.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "testsupport/testsupport.hpp"

namespace morvik::fs {
namespace {

using morvik::testing::TempDir;
using morvik::testing::write_file;
namespace stdfs = std::filesystem;
using Kind = AppendError::Kind;

TEST(AppendToFile, AppendsWholeAtTheEndAndAnswersWhereTheBytesBegin) {
  TempDir dir;
  const auto log = dir / "deep" / "er" / "log.jsonl";
  EXPECT_EQ(append_to_file(log, "a\n").error().kind, Kind::unopenable) << "no folders are made unasked";
  EXPECT_EQ(append_to_file(log, "one\n", {.make_folders = true}), 0u);
  // Leaves the log at 7 bytes with no line feed at its end, which the next append needs.
  EXPECT_EQ(append_to_file(log, "two", {.sync = true}), 4u);
  // The line cut short keeps its bytes, and the next entry starts a line of its own.
  EXPECT_EQ(append_to_file(log, "three\n", {.own_line = true}), 8u);
  // The append before put a line feed at offset 7, so its bytes began at 8 and ended at 14 with a
  // line feed of their own. None is added this time, and the entry begins at 14 exactly.
  EXPECT_EQ(append_to_file(log, "four\n", {.own_line = true}), 14u);
  EXPECT_EQ(testing::read_file(log), "one\ntwo\nthree\nfour\n");
  const std::string large(3 << 20, 'x');
  EXPECT_EQ(append_to_file(log, large), 19u);
  EXPECT_EQ(stdfs::file_size(log), 19u + large.size());
  // An empty file has no last line to finish, so no line feed is written and the offset stays 0.
  EXPECT_EQ(append_to_file(dir / "new", "x", {.own_line = true}), 0u);
}

TEST(AppendToFile, RefusesEverythingButARegularFileAndWritesNothingThere) {
  TempDir dir;
  write_file(dir / "target", "kept\n");
  stdfs::create_symlink(dir / "target", dir / "link");
  stdfs::create_symlink(dir / "nowhere", dir / "dangling");
  stdfs::create_directories(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);  // no reader: opening it to write could wait
  // From here on "target" has two names as well, so it would be refused under either one.
  stdfs::create_hard_link(dir / "target", dir / "second name");
  struct Case {
    stdfs::path file;
    Kind kind;
    std::string reason;
  };
  // "target/inside" fails on the way to the file, as a regular file stands where a folder is
  // needed, so it is unopenable and not a wrong kind of file. The name with a zero byte is refused
  // before any system call could cut it to "log".
  for (const auto& c : std::initializer_list<Case>{
           {dir / "link", Kind::not_a_file, "not a regular file"},
           {dir / "dangling", Kind::not_a_file, "not a regular file"},
           {dir / "folder", Kind::not_a_file, "Is a directory (os error 21)"},
           {dir / "fifo", Kind::not_a_file, "not a regular file"},
           {dir / "second name", Kind::not_a_file, "the file has a second name"},
           {"/dev/null", Kind::not_a_file, "not a regular file"},
           {dir / "target" / "inside", Kind::unopenable, "Not a directory (os error 20)"},
           {stdfs::path(std::string("log\0x", 5)), Kind::unopenable, "Invalid argument (os error 22)"},
       }) {
    auto appended = append_to_file(c.file, "line\n", {.make_folders = false});
    ASSERT_FALSE(appended.has_value()) << c.file;
    EXPECT_EQ(appended.error().kind, c.kind) << c.file;
    EXPECT_EQ(appended.error().reason, c.reason) << c.file;
  }
  // The link and the second name both lead to these bytes, so a write through either would show
  // here.
  EXPECT_EQ(testing::read_file(dir / "target"), "kept\n");
  EXPECT_FALSE(stdfs::exists(dir / "nowhere")) << "a dangling link never makes the file it names";
  EXPECT_EQ(append_to_file(dir / "link", "x").error().sentence(),
            (dir / "link").string() + " could not be opened (not a regular file).");
}

}  // namespace
}  // namespace morvik::fs
