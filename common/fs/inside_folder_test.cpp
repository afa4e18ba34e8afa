/*
 * Checks resolve_inside_folder against a real temporary folder that holds one file and a link
 * leading up, with a secret beside the folder. A table of relative paths is run through it and
 * either the joined path or the refusal text is compared; a folder that does not exist is then
 * tried separately.
 */
#include "common/fs/inside_folder.hpp"

#include <gtest/gtest.h>

#include "testsupport/testsupport.hpp"

namespace morvik::fs {
namespace {

TEST(InsideFolder, JoinsWhatStaysInsideAndRefusesWhatLeads) {
  testing::TempDir dir;
  const auto folder = dir / "files";
  testing::write_file(folder / "program.wasm", "x");
  testing::write_file(dir / "secret", "s");
  // "up/secret" contains no "..", so it can only be refused by finding out where the link leads.
  std::filesystem::create_directory_symlink(dir.path(), folder / "up");
  struct Case {
    std::string_view rel;
    std::string expected;  // the joined path's tail, or the refusal
    bool inside;
  };
  const Case cases[] = {
      {"program.wasm", "program.wasm", true},
      {"/\\program.wasm", "program.wasm", true},
      {"./program.wasm", "./program.wasm", true},
      {"not-yet.wasm", "not-yet.wasm", true},
      {"../secret", "../secret is outside the folder", false},
      {"a/../../secret", "a/../../secret is outside the folder", false},
      {"up/secret", "up/secret leads outside the folder", false},
  };
  for (const auto& c : cases) {
    const auto got = resolve_inside_folder(folder, c.rel);
    if (c.inside) {
      ASSERT_TRUE(got) << c.rel << ": " << got.error();
      // Path equality compares components without normalizing, so "./program.wasm" has to come
      // back with its dot.
      EXPECT_EQ(*got, folder / c.expected) << c.rel;
    } else {
      ASSERT_FALSE(got) << c.rel;
      EXPECT_EQ(got.error(), c.expected);
    }
  }
  const auto missing = resolve_inside_folder(dir / "none", "a");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), (dir / "none").string() + " cannot be read (No such file or directory (os error 2))");
}

}  // namespace
}  // namespace morvik::fs
