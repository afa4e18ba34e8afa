/*
 * Runs one table of inputs through `check_file_path_to_open` and compares the accepted path or the
 * whole refusal sentence. Real entries in a temporary folder stand behind the cases that get as
 * far as the file system.
 */
#include "ide/files/open_path.hpp"

#include <gtest/gtest.h>

#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

using morvik::testing::TempDir;
using morvik::testing::write_file;

TEST(OpenPath, OnlyAFullPathOfAPlainFileOnThisComputerPasses) {
  TempDir dir;
  const std::string file = (dir / "notes.md").string();
  write_file(file, "hello");
  // The link points to a file that would itself be accepted, so its refusal can only be due to the
  // link.
  std::filesystem::create_symlink(file, dir / "link.md");
  const std::string link = (dir / "link.md").string();
  const std::string folder = dir.path().string();
  const std::string missing = (dir / "gone.md").string();
  struct Case {
    std::string text;
    std::string outcome;  // the accepted path, or the refusal
  };
  // Several cases pin the order of the checks. "//server/a\nb\x1b.md" holds a line break, yet is
  // refused as a network path because that check runs first. "FILE:" before a path has no "://",
  // so it exercises the scheme test in another letter case. A line break at the end is trimmed
  // away, while one in the middle is refused. A trailing DEL is not white space, so it stays and
  // appears as its picture.
  for (const auto& c : std::initializer_list<Case>{
           {file, file},
           {"  '\"" + file + "\"'\n", file},
           {"\u3000" + file + "\u00a0", file},  // white space beyond ASCII's, as a pasted path may carry
           {" \"\" ", "No path was given."},
           {"//server/share/a.md",
            "//server/share/a.md is a network or device path. The IDE opens only files on this computer, and never "
            "touches a network path: on Windows that alone can send your sign-in to the server."},
           {"\\/server/a.md",
            "\\/server/a.md is a network or device path. The IDE opens only files on this computer, "
            "and never touches a network path: on Windows that alone can send your sign-in to the "
            "server."},
           {"https://example.com/a.md", "https://example.com/a.md is a link, not a file on this computer."},
           // A sentence shows each control character as its picture, never the character itself.
           {"//server/a\nb\x1b.md",
            "//server/a\u240Ab\u241B.md is a network or device path. The IDE opens only files on this computer, "
            "and never touches a network path: on Windows that alone can send your sign-in to the server."},
           {"notes\tdraft.md", "notes\u2409draft.md is not a full path on this computer (it should start with /)."},
           {missing + "\x7f", missing + "\u2421 isn't there."},
           {"FILE:" + file, "FILE:" + file + " is a link, not a file on this computer."},
           {file + "\nmore", "That path has characters no file name has."},
           {std::string("/a\0b", 4), "That path has characters no file name has."},
           {"notes.md", "notes.md is not a full path on this computer (it should start with /)."},
           {missing, missing + " isn't there."},
           {link, link + " is a link to somewhere else, so it isn't opened from here."},
           {folder, folder + " is a folder, not a file."},
       }) {
    const auto checked = check_file_path_to_open(c.text);
    // Success and refusal share one expected string, so a wrongly accepted path shows up as a
    // mismatch with the sentence.
    EXPECT_EQ(checked ? checked->string() : checked.error(), c.outcome) << c.text;
  }
}

}  // namespace
}  // namespace morvik::ide
