// The shared tree walk over links that reach one folder under many names.

#include "engine/core/checks/scan_walk.hpp"

#include <gtest/gtest.h>

#include <map>

#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;

// Ten sibling folders, each holding a link to every other one: following every path through them
// would take millions of visits. Each folder is entered once, each file handed over once, and every
// second name of a folder is a "cycle" boundary naming the folder it leads to.
TEST(ScanWalk, AWebOfLinksBetweenSiblingFoldersEntersEachFolderOnce) {
  morvik::testing::TempDir dir;
  const fs::path root = dir / "repo";
  constexpr int k_folders = 10;
  for (int i = 0; i < k_folders; ++i) {
    morvik::testing::write_file(root / ("w" + std::to_string(i)) / "AGENTS.md", "x\n");
    for (int j = 0; j < k_folders; ++j)
      if (j != i)
        fs::create_directory_symlink("../w" + std::to_string(j),
                                     root / ("w" + std::to_string(i)) / ("l" + std::to_string(j)));
  }
  std::map<std::string, int> files;
  int folders = 0;
  WalkSpec spec{.base = root,
                .on_file = [&](const WalkEntry& e) { ++files[e.relative]; },
                .on_folder = [&](const WalkEntry&) -> std::optional<WalkDecline> {
                  ++folders;
                  return std::nullopt;
                }};
  const auto walked = walk_scan_tree(root, spec);
  ASSERT_TRUE(walked) << walked.error();

  EXPECT_EQ(folders, k_folders);
  EXPECT_EQ(files.size(), std::size_t{k_folders});
  for (const auto& [path, count] : files) EXPECT_EQ(count, 1) << path;
  ASSERT_EQ(walked->size(), std::size_t{k_folders * (k_folders - 1)});
  for (const ScanBoundary& b : *walked) {
    EXPECT_EQ(b.code, "cycle") << b.path;
    // A link "lJ" and the folder "wJ" itself (reached first through a link) both lead to wJ.
    const std::string last = fs::path(b.path).filename().string();
    EXPECT_EQ(fs::path(b.evidence["realPath"].get<std::string>()).filename(), "w" + last.substr(1)) << b.path;
  }
}

}  // namespace
}  // namespace morvik::engine
