// A tree of the program's own goes whole while the person's checkout it links to, and a mount
// inside it, stay exactly as they were; each refusal is one sentence naming where it stopped.
#include "ide/machine/tree_removal.hpp"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include "common/text/os_error.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;

TEST(TreeRemoval, APersonsCheckoutLinkedFromTheTreeIsLeftAsItWas) {
  testing::isolate_git();
  testing::TempDir dir;
  const stdfs::path checkout = dir / "checkout";
  testing::make_repository(checkout);
  testing::write_file(checkout / ".gitignore", ".env\n");
  testing::write_file(checkout / ".env", "TOKEN=kept\n");
  testing::write_file(checkout / "node_modules" / "left-pad" / "index.js", "module.exports = 1;\n");
  testing::write_file(dir / "outside.txt", "outside\n");
  // Taken once the checkout is fully written and before any link to it exists, so a later
  // difference can only come from what follows.
  const std::string before = testing::untouched_state(checkout);

  const stdfs::path tree = dir / "worktree";
  testing::write_file(tree / "src" / "lib.rs", "fn main() {}\n");
  stdfs::create_directory_symlink(checkout / "node_modules", tree / "node_modules");
  stdfs::create_directory_symlink(checkout, tree / "src" / "upstream");
  stdfs::create_symlink(dir / "outside.txt", tree / "outside.txt");

  auto removed = remove_tree(tree);
  ASSERT_TRUE(removed.has_value()) << removed.error();
  // The three are `node_modules`, `src/upstream` and `outside.txt`. The walk does not go through
  // `src/upstream`, so what the checkout holds adds nothing to the count.
  EXPECT_EQ(removed->size(), 3U);
  // `symlink_status` does not follow links, so even a dangling link left at this path would count
  // as existing.
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(tree)));
  EXPECT_EQ(testing::untouched_state(checkout), before);
  EXPECT_EQ(testing::read_file(checkout / ".env"), "TOKEN=kept\n");
  EXPECT_EQ(testing::read_file(checkout / "node_modules" / "left-pad" / "index.js"), "module.exports = 1;\n");
  EXPECT_EQ(testing::read_file(dir / "outside.txt"), "outside\n");
}

TEST(TreeRemoval, EachRefusalSaysWhereItStopped) {
  testing::TempDir dir;
  const stdfs::path missing = dir / "missing";
  // A path that is not there is a failure, not an empty success.
  EXPECT_EQ(remove_tree(missing).error(),
            missing.string() + " could not be read (" + text::os_error_text(ENOENT) + ")");

  testing::write_file(dir / "tree" / "kept.txt", "kept\n");
  stdfs::create_directories(dir / "tree" / "disk");
  // Mounting needs privileges that a test run may lack; the check on the missing path has already
  // run by then.
  if (::mount("none", (dir / "tree" / "disk").c_str(), "tmpfs", 0, nullptr) != 0)
    GTEST_SKIP() << "this process may not mount";
  testing::write_file(dir / "tree" / "disk" / "held.txt", "held\n");
  // The result is only stored here, and the mount is detached before the assertions.
  // `ASSERT_FALSE` returns at once when it fails, which would otherwise leave the tmpfs mounted
  // inside the temporary folder.
  const auto refused = remove_tree(dir / "tree");
  ::umount2((dir / "tree" / "disk").c_str(), MNT_DETACH);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), (dir / "tree" / "disk").string() + " is a mount point of another file system, so " +
                                 (dir / "tree").string() + " was not removed: nothing is removed across one");
  // The file lies beside the mount, not in it, so its survival shows that the refusal came before
  // any deletion.
  EXPECT_EQ(testing::read_file(dir / "tree" / "kept.txt"), "kept\n");
}

}  // namespace
}  // namespace morvik::ide
