/*
 * Checks the viewer's pure functions by tables and its answers against real files in a temporary
 * folder. The answers are compared down to the exact sentences and the order of keys, since the
 * page receives them as they are.
 */
#include "ide/viewer/viewer_view.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ide/files/room_file_url.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using ::testing::HasSubstr;
using testing::TempDir;
using testing::write_file;

TEST(Viewer, TitlesAndSplitsWhatItShows) {
  EXPECT_EQ(viewer_title(stdfs::path("/home/p/a.md")), "a.md \u00B7 Morvik");
  // The byte FF cannot occur in UTF-8; in the title it becomes the replacement character, whose
  // UTF-8 bytes are EF BF BD.
  EXPECT_EQ(viewer_title(stdfs::path("/home/p/\xFF.md")), "\xEF\xBF\xBD.md \u00B7 Morvik");
  EXPECT_EQ(viewer_title(ViewerRefusal{"No path was given."}), "Morvik viewer");

  struct Case {
    std::string_view path;
    std::string folder_or_error;
    // Left empty in the rows that must fail; `folder_or_error` then holds the sentence instead of
    // the folder.
    std::string name;
  };
  // "/home/p/" ends in an empty file name, so the slash is dropped and "p" is the name. "/" has
  // nothing below the root, and ".." is a direction rather than a file.
  for (const auto& c : std::initializer_list<Case>{{"/home/p/a.md", "/home/p", "a.md"},
                                                   {"/a.md", "/", "a.md"},
                                                   {"/home/p/", "/home", "p"},
                                                   {"/", "That file has no folder.", ""},
                                                   {"", "That file has no folder.", ""},
                                                   {"/home/..", "That path names no file.", ""}}) {
    const auto parts = split_viewer_path(stdfs::path(std::string(c.path)));
    if (c.name.empty()) {
      EXPECT_EQ(parts.error(), c.folder_or_error) << c.path;
    } else {
      ASSERT_TRUE(parts) << c.path;
      EXPECT_EQ(parts->folder, c.folder_or_error) << c.path;
      EXPECT_EQ(parts->name, c.name) << c.path;
    }
  }
}

TEST(Viewer, ClassifiesByTheReadKindAndTheLastExtension) {
  struct Case {
    std::string_view read_kind, name, kind;
  };
  // The extension counts only for text: "a.md" read as binary or as too large is "other". ".md"
  // has its dot at the front, so the part behind it is still "md".
  for (const auto& c : std::initializer_list<Case>{{"text", "notes.MD", "markdown"},
                                                   {"text", "a.markdown", "markdown"},
                                                   {"text", "page.HTML", "html"},
                                                   {"text", "old.htm", "html"},
                                                   {"text", "README", "text"},
                                                   {"text", "md", "markdown"},
                                                   {"text", ".md", "markdown"},
                                                   {"text", "a.md.txt", "text"},
                                                   {"image", "a.png", "image"},
                                                   {"binary", "a.md", "other"},
                                                   {"large", "a.md", "other"}}) {
    FileView view;
    view.kind = c.read_kind;
    EXPECT_EQ(viewer_kind(view, c.name), c.kind) << c.read_kind << " " << c.name;
  }
}

TEST(Viewer, AnswersItsFileOrWhyNot) {
  TempDir tmp;
  write_file(tmp / "notes.md", "# hi\n");
  // The length is given because a plain literal would end at the first zero byte and leave the
  // file empty.
  write_file(tmp / "blob.bin", std::string("\0\0", 2));

  const auto answer = viewer_file_answer(tmp / "notes.md");
  EXPECT_EQ(answer["name"], "notes.md");
  EXPECT_EQ(answer["path"], (tmp / "notes.md").string());
  EXPECT_EQ(answer["kind"], "markdown");
  EXPECT_EQ(answer["view"]["text"], "# hi\n");
  EXPECT_TRUE(answer["refused"].is_null());
  // Collected by iterating, since a lookup by key would not notice a changed order.
  std::vector<std::string> keys;
  for (const auto& item : answer.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "path", "kind", "view", "refused"}));

  EXPECT_EQ(viewer_file_answer(std::unexpected("This window has no file.")).dump(),
            R"({"name":"","path":"","kind":"other","view":null,"refused":"This window has no file."})");
  // A file that cannot be read still gives its path in the answer, so the window can say which one
  // it was.
  const auto gone = viewer_file_answer(tmp / "gone.md");
  EXPECT_EQ(gone["path"], (tmp / "gone.md").string());
  EXPECT_EQ(gone["refused"], "gone.md cannot be read (No such file or directory (os error 2))");
  EXPECT_EQ(viewer_file_answer(stdfs::path("/")).at("refused"), "That file has no folder.");
  EXPECT_EQ(viewer_file_answer(tmp / "blob.bin")["kind"], "other");

  EXPECT_EQ(viewer_markdown(tmp / "blob.bin").error(), "blob.bin is not text the viewer can show.");
  EXPECT_EQ(viewer_markdown(std::unexpected("The viewer is unavailable just now.")).error(),
            "The viewer is unavailable just now.");
  // The folder and the name go in separately, and the last argument must stay false, which keeps
  // scripts out of the preview.
  EXPECT_EQ(viewer_preview_url(tmp / "notes.md"), room_file_url(tmp.path().string(), "notes.md", false));
}

// One document holds every sort of address, so a single rendering shows which are embedded and
// which stay.
TEST(Viewer, EmbedsThePicturesBesideItsMarkdownAndLeavesOtherAddressesAlone) {
  TempDir tmp;
  const stdfs::path folder = tmp / "docs";
  write_file(folder / "pic.png", "P");
  write_file(folder / "img" / "a.png", "A");
  // Exists on disk, so its address staying unchanged below shows that the folder is the limit, not
  // that the file was missing.
  write_file(tmp / "outside.png", "O");
  write_file(folder / "read.md",
             "![p](pic.png?raw=1#top) ![a](/img/a.png) ![o](../outside.png) "
             "![w](https://example.com/w.png) ![d](data:image/gif;base64,R0) [n](pic.png)\n");

  const auto html = viewer_markdown(folder / "read.md");
  ASSERT_TRUE(html) << html.error();
  // One byte "P" (hex 50) is "UA==" in Base64. The match also shows that "?raw=1#top" was cut off
  // before the file was read.
  EXPECT_THAT(*html, HasSubstr("src=\"data:image/png;base64,UA==\""));
  EXPECT_THAT(*html, HasSubstr("src=\"data:image/png;base64,QQ==\""));
  EXPECT_THAT(*html, HasSubstr("src=\"../outside.png\""));
  EXPECT_THAT(*html, HasSubstr("src=\"https://example.com/w.png\""));
  EXPECT_THAT(*html, HasSubstr("src=\"data:image/gif;base64,R0\""));
  // An ordinary link to the same picture is no image and keeps its address.
  EXPECT_THAT(*html, HasSubstr("href=\"pic.png\""));
}

}  // namespace
}  // namespace morvik::ide
