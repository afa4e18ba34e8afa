// Attachments: how files, folders and pictures are described and mentioned, and how a paste is kept.

#include "ide/transcripts/attachments.hpp"

#include <gtest/gtest.h>

#include "ide/files/file_view.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;

// The less obvious rows: the working folder itself is mentioned by its full path, a tab doesn't
// bring quotes, and ".png" is a plain file because its only dot leads the name.
TEST(Attachments, MentionsAreRelativeInsideTheFolderAndQuotedWithSpaces) {
  testing::TempDir dir;
  const stdfs::path work = dir / "work";
  testing::write_file(work / "src" / "main.cpp", "x");
  testing::write_file(work / "my notes.txt", "x");
  testing::write_file(dir / "outside.txt", "x");
  testing::write_file(work / ".png", "x");
  testing::write_file(work / "tab\there.txt", "x");
  struct Case {
    stdfs::path path;
    std::string kind, name, mention;
  };
  for (const auto& c : std::vector<Case>{
           {work / "src", "folder", "src", "@src/"},
           {work / "src" / "main.cpp", "file", "main.cpp", "@src/main.cpp"},
           {work, "folder", "work", "@" + work.string() + "/"},
           {work / "my notes.txt", "file", "my notes.txt", "@\"my notes.txt\""},
           {work / "tab\there.txt", "file", "tab\there.txt", "@tab\there.txt"},
           {dir / "outside.txt", "file", "outside.txt", "@" + (dir / "outside.txt").string()},
           {work / ".png", "file", ".png", "@.png"},
       }) {
    const auto a = describe_attachment(work, c.path);
    ASSERT_TRUE(a) << c.path;
    EXPECT_EQ(a->kind, c.kind) << c.path;
    EXPECT_EQ(a->name, c.name) << c.path;
    EXPECT_EQ(a->path, c.path.string());
    EXPECT_EQ(a->mention, c.mention) << c.path;
    // No row is a picture by its extension, so none may carry a preview.
    EXPECT_FALSE(a->preview);
  }
  EXPECT_EQ(describe_attachment(work, work / "none").error(), (work / "none").string() + " is not there.");
}

// The limit is inclusive: 5,242,880 bytes still get a preview. One byte more loses the preview but
// not the kind, which comes from the name alone.
TEST(Attachments, PicturesUpToFiveMegabytesGetAPreview) {
  testing::TempDir dir;
  testing::write_file(dir / "shot.JPG", "abc");
  testing::write_file(dir / "edge.png", std::string(5'242'880, 'p'));
  testing::write_file(dir / "over.gif", std::string(5'242'881, 'g'));
  // The extension is lowered and "jpg" written as "jpeg"; the three bytes "abc" encode to "YWJj"
  // without padding.
  EXPECT_EQ(describe_attachment(dir.path(), dir / "shot.JPG")->preview, "data:image/jpeg;base64,YWJj");
  EXPECT_EQ(describe_attachment(dir.path(), dir / "edge.png")->preview,
            "data:image/png;base64," + base64_encode(std::string(5'242'880, 'p')));
  const auto over = describe_attachment(dir.path(), dir / "over.gif");
  EXPECT_EQ(over->kind, "image");
  EXPECT_FALSE(over->preview);
}

// In the first name the space and both brackets each become "-". The "-" before ".png" stays,
// since trimming works only at the two ends. "..." is trimmed away entirely.
TEST(Attachments, PasteNamesAreCleaned) {
  for (auto [in, out] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
           {"My Screen (1).png", "My-Screen--1-.png"}, {"...", "pasted"}, {"ü", "pasted"}, {"-a_b.c-", "a_b.c"}})
    EXPECT_EQ(clean_paste_name(in), out) << in;
}

TEST(Attachments, APasteIsKeptInTheIgnoredAttachmentsFolder) {
  testing::TempDir dir;
  // The data is the text "hello", not a picture. Kind and preview follow the name's extension, so
  // it is still described as a PNG, and the preview encodes back to the same Base64.
  const auto a = save_attachment(dir.path(), "My Screen (1).png", "data:image/png;base64,aGVsbG8=", 1234);
  ASSERT_TRUE(a) << a.error();
  const stdfs::path stored = dir / ".morvik" / "attachments" / "1234-My-Screen--1-.png";
  EXPECT_EQ(testing::read_file(stored), "hello");
  EXPECT_EQ(testing::read_file(dir / ".morvik" / "attachments" / ".gitignore"), "*\n");
  EXPECT_EQ(a->name, "My-Screen--1-.png");
  EXPECT_EQ(a->kind, "image");
  EXPECT_EQ(a->mention, "@.morvik/attachments/1234-My-Screen--1-.png");
  EXPECT_EQ(a->preview, "data:image/png;base64,aGVsbG8=");

  // An ignore file changed by the user must outlive the next paste.
  testing::write_file(dir / ".morvik" / "attachments" / ".gitignore", "kept\n");
  ASSERT_TRUE(save_attachment(dir.path(), "???", "aGk=", 5));  // no comma: decoded whole
  EXPECT_EQ(testing::read_file(dir / ".morvik" / "attachments" / "5-pasted"), "hi");
  EXPECT_EQ(testing::read_file(dir / ".morvik" / "attachments" / ".gitignore"), "kept\n");
}

TEST(Attachments, PastesThatCannotBeKeptAreRefused) {
  testing::TempDir dir;
  // Three characters are not a whole group of four. The next case has the right length but padding
  // in the second place, where none is allowed.
  EXPECT_EQ(save_attachment(dir.path(), "a", "aGk", 1).error(), "That paste could not be read.");
  EXPECT_EQ(save_attachment(dir.path(), "a", "a=Gk", 1).error(), "That paste could not be read.");
  // Nothing follows the comma, which decodes without error to no bytes and so gets its own
  // message.
  EXPECT_EQ(save_attachment(dir.path(), "a", "data:,", 1).error(), "That paste was empty.");
  // One byte over the limit. The size shown is a whole-number division, 20,971,521 / 1,048,576,
  // which gives 20.
  EXPECT_EQ(save_attachment(dir.path(), "a", base64_encode(std::string(20'971'521, 'x')), 1).error(),
            "That is 20 MB; a paste can be up to 20 MB. Drop the file on the message instead.");

  // A link planted where the folder goes is not followed out of the working folder.
  testing::TempDir elsewhere;
  stdfs::create_directory_symlink(elsewhere.path(), dir / ".morvik");
  const auto linked = save_attachment(dir.path(), "a", "aGk=", 1);
  ASSERT_FALSE(linked);
  EXPECT_TRUE(linked.error().starts_with("Could not keep the paste: ")) << linked.error();
  // The error alone would not show that nothing was written through the link first; the empty
  // target does.
  EXPECT_TRUE(stdfs::is_empty(elsewhere.path()));
  // Removes the link itself, not the folder it points to, to make room for a plain file of that
  // name, which must be refused as well.
  stdfs::remove(dir / ".morvik");
  testing::write_file(dir / ".morvik", "a file");
  EXPECT_FALSE(save_attachment(dir.path(), "a", "aGk=", 1));
}

}  // namespace
}  // namespace morvik::ide
