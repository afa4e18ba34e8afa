// A cargo build folder goes only when it is certainly one workspace's own entry under the cargo
// home; everything else is left alone with the reason.
#include "ide/machine/build_cache_removal.hpp"

#include <gtest/gtest.h>

#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;

TEST(BuildCacheRemoval, OnlyATaggedWorkspaceEntryUnderTheCargoHomeGoes) {
  testing::TempDir dir;
  const stdfs::path home = dir / "cargo";
  const stdfs::path entry = home / "build" / "ab" / "0123cdef";
  testing::write_file(entry / "CACHEDIR.TAG", "Signature: 8a477f597d28d172789f06886806bc55\n");
  testing::write_file(dir / "elsewhere" / "kept.txt", "kept\n");
  // The link leads out of the entry, so the last checks can show that the link went while the file
  // behind it stayed.
  stdfs::create_directory_symlink(dir / "elsewhere", entry / "link");
  // Both names are hexadecimal and the depth is right, so the missing tag is the one thing that
  // can refuse this folder.
  const stdfs::path untagged = home / "build" / "cd" / "4567";
  testing::write_file(untagged / "out.o", "o\n");
  // Tagged, but one level deep and not hexadecimal: the shape check refuses it before the tag is
  // looked at.
  const stdfs::path shared = home / "build" / "shared";
  testing::write_file(shared / "CACHEDIR.TAG", "tag\n");
  const stdfs::path outside = dir / "target";
  testing::write_file(outside / "CACHEDIR.TAG", "tag\n");

  struct Case {
    stdfs::path folder;
    std::string left_alone_because;  // empty: removed
  };
  // The missing folder counts as removed: no reason is returned and it does not exist afterwards.
  const Case cases[] = {
      {untagged, " carries no CACHEDIR.TAG, so it is not cargo's"},
      {shared, " is not one workspace's entry ({workspace-path-hash}), so it may be shared"},
      {outside, " is not inside "},
      {dir / "missing", ""},
      {entry, ""},
  };
  // The folder passed here has to exist, because a missing one returns at once with no reason.
  // Then the cargo home is resolved before the folder's tag is read, so its error is the one
  // reported.
  EXPECT_EQ(remove_build_cache(untagged, dir / "no-cargo-home"),
            "cargo's build folder cannot be read: No such file or directory (os error 2)")
      << "the system's reason as it is written everywhere else";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder.string());
    const auto left = remove_build_cache(c.folder, home);
    if (c.left_alone_because.empty()) {
      EXPECT_EQ(left, std::nullopt);
      EXPECT_FALSE(stdfs::exists(c.folder));
    } else {
      ASSERT_TRUE(left.has_value());
      EXPECT_NE(left->find(c.left_alone_because), std::string::npos) << *left;
      EXPECT_TRUE(stdfs::exists(c.folder));
    }
  }
  EXPECT_EQ(testing::read_file(dir / "elsewhere" / "kept.txt"), "kept\n") << "a link's target is never followed";
  EXPECT_FALSE(stdfs::exists(home / "build" / "ab")) << "the emptied parent goes too";
  EXPECT_TRUE(stdfs::exists(home / "build"));
}

}  // namespace
}  // namespace morvik::ide
