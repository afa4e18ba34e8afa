/*
 * Checks how a file's size, name and bytes decide its kind, which form of the path appears in
 * errors and in the view, and the Base64 encoder. The tests write small files into a temporary
 * folder and read them back through `read_file_view`, mostly from tables that sit right at the
 * limits.
 */
#include "ide/files/file_view.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using testing::TempDir;
using testing::write_file;

TEST(ReadFileView, DecidesTheKindBySizeExtensionZeroBytesAndUtf8) {
  TempDir tmp;
  const stdfs::path root = tmp.path();
  std::string nul_at_8000(8000, 'a');
  // Offset 7999 is the last one searched for a NUL, and offset 8000 below is the first one left
  // out.
  nul_at_8000[7999] = '\0';
  std::string nul_at_8001(8001, 'a');
  nul_at_8001[8000] = '\0';
  write_file(root / "empty.txt", "");
  write_file(root / "limit.txt", std::string(k_text_limit, 'x'));
  write_file(root / "over.txt", std::string(k_text_limit + 1, 'x'));
  write_file(root / "nul8000.txt", nul_at_8000);
  write_file(root / "nul8001.txt", nul_at_8001);
  // 0xE9 announces a longer UTF-8 sequence that never follows, so the file counts as binary
  // without holding a NUL.
  write_file(root / "latin1.txt", "caf\xE9");
  write_file(root / "photo.JPG", "\xFF\xD8\xFF");
  // The whole name counts as the stem, so there is no extension and the 13 bytes are read as text.
  write_file(root / ".png", "not a picture");
  write_file(root / "big.png", "");
  // 9,000,000 is above the picture limit of 8,388,608 bytes; resizing reaches that without writing
  // the content.
  stdfs::resize_file(root / "big.png", 9'000'000);

  struct Case {
    std::string_view rel, kind;
    std::uint64_t size;
  };
  for (const auto& c : std::initializer_list<Case>{
           {"empty.txt", "text", 0},
           {"limit.txt", "text", k_text_limit},
           {"over.txt", "large", k_text_limit + 1},
           {"nul8000.txt", "binary", 8000},
           {"nul8001.txt", "text", 8001},
           {"latin1.txt", "binary", 4},
           {"photo.JPG", "image", 3},
           {".png", "text", 13},
           {"big.png", "large", 9'000'000},
       }) {
    const auto view = read_file_view(root.string(), c.rel, {});
    ASSERT_TRUE(view) << c.rel << ": " << view.error();
    EXPECT_EQ(view->kind, c.kind) << c.rel;
    EXPECT_EQ(view->size, c.size) << c.rel;
    // Text and picture data are each present for exactly one kind, so both are absent for "large"
    // and "binary".
    EXPECT_EQ(view->text.has_value(), c.kind == "text") << c.rel;
    EXPECT_EQ(view->data_url.has_value(), c.kind == "image") << c.rel;
  }
  // FF D8 FF splits into the six-bit values 63, 61, 35 and 63, which are "/9j/".
  EXPECT_EQ(read_file_view(root.string(), "photo.JPG", {})->data_url, "data:image/jpeg;base64,/9j/");
  EXPECT_EQ(read_file_view(root.string(), "nul8001.txt", {})->text, nul_at_8001);
}

TEST(ReadFileView, NamesTheCallersPathInItsRefusalsAndWritesNullsInJson) {
  TempDir tmp;
  write_file(tmp / "docs" / "a.md", "# A\n");
  const std::string root = tmp.path().string();

  // Refusals here repeat the path as the caller typed it, slashes included, whereas the view's
  // `rel` below has lost its leading ones.
  EXPECT_EQ(read_file_view(root, "/docs/", {}).error(), "/docs/ is a folder");
  EXPECT_EQ(read_file_view(root, "gone.md", {}).error(),
            "gone.md cannot be read (No such file or directory (os error 2))");
  EXPECT_EQ(read_file_view(root, "../x", {}).error(), "../x is outside the folder");

  const auto view = read_file_view(root, "//docs/a.md", {"helper-1"});
  ASSERT_TRUE(view);
  // Comparing the dumped text also pins the order of the keys and that an absent picture is
  // written as null.
  EXPECT_EQ(file_view_json(*view).dump(),
            R"({"rel":"docs/a.md","size":4,"kind":"text","text":"# A\n","dataUrl":null,"writers":["helper-1"],)"
            R"("sha256":"aa1237b773c38dbddef583c4868aaea7a44c5237ea7923aecca5513764b42d80"})");
}

TEST(Base64, MatchesTheStandardVectors) {
  struct Case {
    std::string_view in, out;
  };
  // The lengths cover no, two and one padding characters; the last row uses bytes above 0x7F,
  // which would go wrong if they were sign-extended.
  for (const auto& c : std::initializer_list<Case>{{"", ""},
                                                   {"f", "Zg=="},
                                                   {"fo", "Zm8="},
                                                   {"foo", "Zm9v"},
                                                   {"foob", "Zm9vYg=="},
                                                   {"fooba", "Zm9vYmE="},
                                                   {"foobar", "Zm9vYmFy"},
                                                   {"\xFF\xFE\xFD", "//79"}}) {
    EXPECT_EQ(base64_encode(c.in), c.out) << c.in;
  }
}

}  // namespace
}  // namespace morvik::ide
