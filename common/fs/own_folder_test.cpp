/*
 * Checks on real temporary folders that the file helpers refuse to pass a link below a marked
 * folder. operations() gives the helpers one shape, a call plus the refusal text it owes, and the
 * first test runs each with a link at either of two levels, comparing the outside folder before
 * and after. The other tests cover a marked folder that is itself a link, missing folders and a
 * ".." part. Marks are process-wide state, so each test holds an OwnFolderMark that lapses with
 * its scope.
 */
#include "common/fs/own_folder.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <map>

#include "common/fs/append.hpp"
#include "common/fs/read_file.hpp"
#include "common/fs/set_aside.hpp"
#include "common/fs/write_atomic.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::fs {
namespace {

using morvik::testing::TempDir;
namespace stdfs = std::filesystem;

// Every entry below `folder`, with the content of each file.
std::map<std::string, std::string> tree_of(const stdfs::path& folder) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : stdfs::recursive_directory_iterator(folder)) {
    const std::string rel = stdfs::relative(entry.path(), folder).string();
    // The iterator does not descend into linked folders, but is_regular_file() follows links, so
    // the is_symlink() test is what keeps a linked file's content out. Links and folders get an
    // empty text.
    tree[rel] = entry.is_regular_file() && !entry.is_symlink() ? morvik::testing::read_file(entry.path()) : "";
  }
  return tree;
}

// Each operation of the file helpers on `file`: whether it succeeded and what it said.
struct Operation {
  std::string label;
  // The flag is true on success; after a failure the text is compared word for word with what
  // `refusal` gives.
  std::function<std::pair<bool, std::string>(const stdfs::path& file)> run;
  // What it says when `link` stands on the way to `file`.
  std::function<std::string(const std::string& file, const std::string& link)> refusal;
};

// A helper that hands back only an error code cannot name the link, so its text is the message of
// link_on_the_way(). It is spelled out here, so a change of wording there fails these tests.
const std::string k_generic = "a link is on the way to it, and links inside the program's own folder are not followed";

// A read's sentence for a file behind `link`.
std::string unreadable(const std::string& file, const std::string& link) {
  return file + " could not be read (" + link +
         " is a link, and links inside the program's own folder are not followed).";
}

const std::vector<Operation>& operations() {
  static const std::vector<Operation> list = {
      {"a state read",
       [](const stdfs::path& file) {
         auto read = read_state_file(file, 1 << 20);
         return std::pair(bool(read), read ? *read : read.error().sentence());
       },
       unreadable},
      {"a read of lines",
       [](const stdfs::path& file) {
         std::string lines;
         auto read = for_each_state_line(file, [&](std::string_view line) {
           lines += line;
           return true;
         });
         return std::pair(bool(read), read ? lines : read.error().sentence());
       },
       unreadable},
      {"a whole write",
       [](const stdfs::path& file) {
         auto written = write_file_atomic(file, "new\n");
         return std::pair(bool(written), written ? "" : written.error().sentence());
       },
       [](const std::string& file, const std::string&) { return file + " could not be written (" + k_generic + ")."; }},
      {"an append",
       [](const stdfs::path& file) {
         auto appended = append_to_file(file, "new\n", {.make_folders = true});
         return std::pair(bool(appended), appended ? "" : appended.error().sentence());
       },
       [](const std::string& file, const std::string& link) {
         return file + " could not be opened (" + link +
                " is a link, and links inside the program's own folder are not followed).";
       }},
      {"a set-aside",
       [](const stdfs::path& file) {
         auto aside = set_aside_before_writing(file, "a reason");
         return std::pair(bool(aside), aside ? *aside : aside.error());
       },
       [](const std::string& file, const std::string&) {
         return file + " could not be read (a reason), so it is not written over.";
       }},
      {"a copy aside",
       [](const stdfs::path& file) {
         auto copy = copy_aside(file, "old\n");
         return std::pair(bool(copy), copy ? copy->string() : copy.error().message());
       },
       [](const std::string&, const std::string&) { return k_generic; }},
      {"a removal",
       [](const stdfs::path& file) {
         // remove_entry reports a missing folder on the way as success. link_on_the_way() has a
         // category of its own and does not compare equal to a missing folder, so the refusal
         // still arrives here as an error.
         const std::error_code error = remove_entry(file);
         return std::pair(!error, error.message());
       },
       [](const std::string&, const std::string&) { return k_generic; }},
      {"a rename",
       [](const stdfs::path& file) {
         const std::error_code error = rename_no_replace(file, file.string() + ".moved");
         return std::pair(!error, error.message());
       },
       [](const std::string&, const std::string&) { return k_generic; }},
      {"an open to change it",
       [](const stdfs::path& file) {
         auto fd = open_file(file, O_RDWR);
         // The open has neither O_CREAT nor O_TRUNC, so only this write can alter the content:
         // carried through a link it would turn "old" into "NEW" and show up in the tree
         // comparison.
         if (fd) EXPECT_EQ(::pwrite(fd->get(), "NEW", 3, 0), 3);
         return std::pair(bool(fd), fd ? "" : fd.error().message());
       },
       [](const std::string&, const std::string&) { return k_generic; }},
      {"folders made",
       [](const stdfs::path& file) {
         // "made" is a new name: were the link followed, outside/b/made (link at a) or
         // outside/made (link at a/b) would appear in the tree.
         const std::error_code error = make_folders(file.parent_path() / "made");
         return std::pair(!error, error.message());
       },
       [](const std::string&, const std::string&) { return k_generic; }},
      {"leftovers swept",
       [](const stdfs::path& file) {
         const std::string_view suffixes[] = {"part"};
         // A leftover of a writer long gone (process ids never reach this one).
         const auto removed = remove_abandoned_siblings_in(file.parent_path(), suffixes);
         // The sweep answers only with what it removed, so the expected text is supplied here to
         // match. What counts for this operation is that nothing was removed and that the planted
         // leftover is still in the tree.
         return std::pair(!removed.empty(), std::string(k_generic));
       },
       [](const std::string&, const std::string&) { return k_generic; }},
  };
  return list;
}

TEST(OwnFolder, NoOperationGoesThroughALinkAtAnyFolderOnTheWay) {
  // A file two folders down, with a link to a folder outside standing for either folder.
  for (const std::string_view linked : {"a", "a/b"}) {
    for (const Operation& operation : operations()) {
      const std::string label = operation.label + " with a link at " + std::string(linked);
      TempDir dir;
      const stdfs::path data = dir / "data", outside = dir / "outside";
      // Both folders need the files, as each link position leads to a different one: with a
      // linked, data/a/b/file means outside/b/file; with a/b linked, it means outside/file.
      for (const stdfs::path& folder : {outside, outside / "b"}) {
        morvik::testing::write_file(folder / "file", "old\n");
        morvik::testing::write_file(folder / "file.4194304-1.part", "left\n");
      }
      stdfs::create_directories((data / linked).parent_path());
      stdfs::create_symlink(outside, data / linked);
      const auto before = tree_of(outside);
      const OwnFolderMark mark(data);

      const stdfs::path file = data / "a" / "b" / "file";
      const auto [done, said] = operation.run(file);
      EXPECT_FALSE(done) << label << ": " << said;
      // The link is expected under the marked path, because the walk builds its name from the own
      // folder part by part: data/a or data/a/b.
      EXPECT_EQ(said, operation.refusal(file.string(), (data / linked).string())) << label;
      EXPECT_EQ(tree_of(outside), before) << label << ": nothing outside is changed";
    }
  }
}

TEST(OwnFolder, TheFolderItselfMayBeReachedThroughALinkAndUnmarkedPathsFollowLinksAsBefore) {
  TempDir dir;
  const stdfs::path real = dir / "real", data = dir / "data";
  stdfs::create_directories(real);
  stdfs::create_symlink(real, data);
  {
    // Marks match by path text, so this one covers paths spelled through data; the same files
    // spelled through real lie outside it.
    const OwnFolderMark mark(data);
    ASSERT_TRUE(write_file_atomic(data / "sub" / "state.json", "{}"));
    ASSERT_TRUE(append_to_file(data / "deeper" / "log.jsonl", "one\n", {.make_folders = true}));
    EXPECT_EQ(read_state_file(data / "sub" / "state.json", 100), "{}");
    EXPECT_EQ(morvik::testing::read_file(real / "deeper" / "log.jsonl"), "one\n");
    EXPECT_EQ(set_aside(data / "sub" / "state.json"), data / "sub" / "state.json.unreadable");
    EXPECT_FALSE(remove_entry(data / "sub" / "state.json.unreadable"));
    EXPECT_FALSE(stdfs::exists(real / "sub" / "state.json.unreadable"));
    // A link inside that leads back inside is refused all the same: no link is looked through.
    stdfs::create_symlink(real / "deeper", real / "again");
    EXPECT_EQ(read_state_file(data / "again" / "log.jsonl", 100).error().reason, link_reason(data / "again"));
  }
  // Once the mark is gone, the link inside is followed again.
  EXPECT_EQ(read_state_file(data / "again" / "log.jsonl", 100), "one\n");
}

TEST(OwnFolder, AMissingFolderOnTheWayIsMissingAndIsMadeWhereAWriteAsks) {
  TempDir dir;
  const stdfs::path data = dir / "data";
  const OwnFolderMark mark(data);
  // Nothing was created at data, so opening the own folder fails with ENOENT, which has to come
  // out as missing and not as unreadable.
  EXPECT_EQ(read_state_file(data / "a" / "b" / "file", 100).error().kind, ReadError::Kind::missing);
  EXPECT_EQ(append_to_file(data / "a" / "log", "x").error().kind, AppendError::Kind::unopenable);
  EXPECT_FALSE(stdfs::exists(data)) << "nothing is made unasked";
  ASSERT_TRUE(write_file_atomic(data / "a" / "b" / "file", "x"));
  EXPECT_EQ(morvik::testing::read_file(data / "a" / "b" / "file"), "x");
  // A file where a folder should be is no folder to make.
  EXPECT_FALSE(make_folders(data / "a" / "b" / "file" / "c").value() == 0);
  // By text a/../outside stays within data, but parts are not folded: a ".." below a mark is
  // refused with EXDEV, which does not count as missing.
  EXPECT_EQ(read_state_file(data / "a" / ".." / "outside", 100).error().kind, ReadError::Kind::unreadable);
}

}  // namespace
}  // namespace morvik::fs
