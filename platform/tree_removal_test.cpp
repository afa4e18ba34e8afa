// Removing a tree reaches nothing outside it: links go as links with their targets untouched, a
// mount inside stops the removal before anything is removed, and read-only entries go as well.
#include "platform/tree_removal.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "testsupport/mounted.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::platform {
namespace {

namespace stdfs = std::filesystem;
using Kind = TreeRemovalFailure::Kind;

// Every path below `root` with its bytes (files) or target (links), so a before and after compare.
std::string contents(const stdfs::path& root) {
  std::vector<std::string> lines;
  for (auto it = stdfs::recursive_directory_iterator(root); it != stdfs::recursive_directory_iterator(); ++it) {
    const std::string rel = it->path().lexically_relative(root).string();
    // Asked first, because is_regular_file() follows a link and would report the target's bytes as
    // the link's own.
    if (it->is_symlink())
      lines.push_back(rel + " -> " + stdfs::read_symlink(it->path()).string());
    else if (it->is_regular_file())
      lines.push_back(rel + " = " + testing::read_file(it->path()));
    else
      lines.push_back(rel + "/");
  }
  // The order of directory iteration is unspecified, so only sorted lines can be compared.
  std::ranges::sort(lines);
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

// Puts links of several kinds and read-only entries into one tree and checks that the removal
// takes all of it, while the folder the links lead to keeps every byte.
TEST(TreeRemoval, AFolderGoesWholeWhileEveryLinkOutGoesAsALinkOnly) {
  testing::TempDir dir;
  const stdfs::path outside = dir / "person";
  testing::write_file(outside / "checkout" / "src" / "main.cpp", "int main() {}\n");
  testing::write_file(outside / "notes.txt", "mine\n");
  const std::string before = contents(outside);

  const stdfs::path tree = dir / "worktree";
  testing::write_file(tree / "a" / "b" / "c" / "deep.txt", "deep\n");
  testing::write_file(tree / ".git-objects" / "pack" / "object", "object\n");
  // Unlinking needs write permission on the folder, not on the file, so this one needs no special
  // handling.
  stdfs::permissions(tree / ".git-objects" / "pack" / "object", stdfs::perms::owner_read);
  testing::write_file(tree / "locked" / "inside.txt", "inside\n");
  // Without write permission on the folder, an ordinary user's unlink of inside.txt is refused at
  // first; unlink_in() must add the permission and try again.
  stdfs::permissions(tree / "locked", stdfs::perms::owner_read | stdfs::perms::owner_exec);
  stdfs::create_directory_symlink(outside / "checkout", tree / "node_modules");
  stdfs::create_symlink(outside / "notes.txt", tree / "a" / "notes-link");
  // Leads nowhere, so the test also shows that links are read as text and their targets not looked
  // up.
  stdfs::create_symlink("../../nowhere", tree / "a" / "b" / "dangling");
  // Points back at the tree itself; a walk that followed it would go round in circles.
  stdfs::create_directory_symlink("..", tree / "a" / "up");

  const std::string tree_before = contents(tree);
  auto surveyed = survey_tree(tree);
  ASSERT_TRUE(surveyed.has_value());
  // The four are node_modules, a/notes-link, a/b/dangling and a/up.
  EXPECT_EQ(surveyed->size(), 4U);
  EXPECT_EQ(contents(tree), tree_before) << "a survey removes nothing";

  auto removed = remove_tree(tree);
  ASSERT_TRUE(removed.has_value()) << removed.error().path << ": " << removed.error().error.message();
  // symlink_status() does not follow, so even a dangling link left at this path would be noticed.
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(tree)));
  EXPECT_EQ(contents(outside), before);

  std::vector<std::string> links;
  for (const TreeLink& link : *removed)
    links.push_back(link.path.lexically_relative(tree).string() + " -> " + link.target.string());
  // The links come in the order of the walk, which depends on how the file system lists names.
  std::ranges::sort(links);
  EXPECT_EQ(links, (std::vector<std::string>{"a/b/dangling -> ../../nowhere",
                                             "a/notes-link -> " + (outside / "notes.txt").string(), "a/up -> ..",
                                             "node_modules -> " + (outside / "checkout").string()}));
}

// Covers the cases that need no walk: a link at the root goes alone, a file yields no links, and a
// missing path fails.
TEST(TreeRemoval, ALinkAFileOrNothingAtTheRoot) {
  testing::TempDir dir;
  testing::write_file(dir / "target" / "kept.txt", "kept\n");
  stdfs::create_directory_symlink(dir / "target", dir / "link");
  testing::write_file(dir / "file.txt", "file\n");

  auto link = remove_tree(dir / "link");
  ASSERT_TRUE(link.has_value());
  ASSERT_EQ(link->size(), 1U);
  EXPECT_EQ((*link)[0].target, dir / "target");
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(dir / "link")));
  // The link led to a folder with this file in it, so its survival shows that only the link was
  // removed.
  EXPECT_EQ(testing::read_file(dir / "target" / "kept.txt"), "kept\n");

  auto file = remove_tree(dir / "file.txt");
  ASSERT_TRUE(file.has_value());
  EXPECT_TRUE(file->empty());
  EXPECT_FALSE(stdfs::exists(dir / "file.txt"));

  auto missing = remove_tree(dir / "missing");
  ASSERT_FALSE(missing.has_value());
  // Nothing is there to look at, so the failure comes from open_root() with the system's own
  // ENOENT.
  EXPECT_EQ(missing.error().kind, Kind::unreadable);
  EXPECT_EQ(missing.error().error.value(), ENOENT);
}

// Checks the limit on both sides: one entry too many changes nothing, and exactly as many as
// allowed are removed.
TEST(TreeRemoval, TooManyEntriesRemovesNothing) {
  testing::TempDir dir;
  for (const char* name : {"one", "two", "sub/three"}) testing::write_file(dir / "tree" / name, "x\n");
  const std::string before = contents(dir / "tree");

  auto refused = remove_tree(dir / "tree", 3);  // one, two, sub, sub/three
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, Kind::too_many);
  // The report names the root and not the entry at which the count ran over.
  EXPECT_EQ(refused.error().path, dir / "tree");
  EXPECT_EQ(contents(dir / "tree"), before);

  // The same four entries just meet this limit, since only a count above it is refused.
  EXPECT_TRUE(remove_tree(dir / "tree", 4).has_value());
  EXPECT_FALSE(stdfs::exists(dir / "tree"));
}

TEST(TreeRemoval, AFolderThatCannotBeListedRemovesNothing) {
  // Permission bits do not stop the superuser from listing, so the refusal under test would not
  // occur.
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser lists every folder";
  testing::TempDir dir;
  testing::write_file(dir / "tree" / "kept.txt", "kept\n");
  testing::write_file(dir / "tree" / "shut" / "inside.txt", "inside\n");
  stdfs::permissions(dir / "tree" / "shut", stdfs::perms::none);
  auto refused = remove_tree(dir / "tree");
  // Restored before the first assertion, because a failing ASSERT leaves the test at once and the
  // folder would stay shut.
  stdfs::permissions(dir / "tree" / "shut", stdfs::perms::owner_all);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, Kind::unlisted);
  EXPECT_EQ(refused.error().path, dir / "tree" / "shut");
  // kept.txt could have been removed at any time; that it is still there shows the whole survey
  // comes before the first unlink.
  EXPECT_EQ(testing::read_file(dir / "tree" / "kept.txt"), "kept\n");
}

// Tries a mount directly in the tree and one a level deeper, next to ordinary files that must
// survive the refusal.
TEST(TreeRemoval, AMountInsideIsNeverCrossedAndNothingIsRemoved) {
  testing::TempDir dir;
  testing::write_file(dir / "person" / "data.db", "the person's database\n");
  testing::write_file(dir / "tree" / "first.txt", "first\n");
  testing::write_file(dir / "tree" / "z" / "last.txt", "last\n");
  stdfs::create_directories(dir / "tree" / "bound");
  stdfs::create_directories(dir / "tree" / "m" / "scratch");

  // The two kinds are recognised differently: a bind mount can share the tree's device and shows
  // by its mount attribute, while a tmpfs has a device of its own.
  for (const bool bind : {true, false}) {
    SCOPED_TRACE(bind ? "a bind mount" : "a tmpfs");
    const stdfs::path at = bind ? dir / "tree" / "bound" : dir / "tree" / "m" / "scratch";
    testing::Mounted mounted(dir / "person", at, bind);
    if (!mounted.ok()) GTEST_SKIP() << "this process may not mount";
    if (!bind) testing::write_file(at / "held.txt", "held\n");
    // Taken with the mount in place, so the comparison below covers what is visible through it as
    // well.
    const std::string before = contents(dir / "tree");

    auto surveyed = survey_tree(dir / "tree");
    ASSERT_FALSE(surveyed.has_value());
    EXPECT_EQ(surveyed.error().kind, Kind::mount);
    EXPECT_EQ(surveyed.error().path, at);
    // Here the mount point is itself the root, which walk_of() refuses before any listing.
    EXPECT_EQ(survey_tree(at).error().kind, Kind::mount);

    auto refused = remove_tree(dir / "tree");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, Kind::mount);
    EXPECT_EQ(refused.error().path, at);
    EXPECT_EQ(contents(dir / "tree"), before);
    EXPECT_EQ(testing::read_file(dir / "person" / "data.db"), "the person's database\n");

    // Removing a mount point given as the root must be refused in the same way as one found
    // inside.
    auto root = remove_tree(at);
    ASSERT_FALSE(root.has_value());
    EXPECT_EQ(root.error().kind, Kind::mount);
  }
}

// The survey only reads and so succeeds on such a file system; the refusal comes from the first
// unlink in clear().
TEST(TreeRemoval, AReadOnlyFileSystemRefusesWithItsError) {
  testing::TempDir dir;
  stdfs::create_directories(dir / "disk");
  testing::Mounted mounted("", dir / "disk", false);
  if (!mounted.ok()) GTEST_SKIP() << "this process may not mount";
  // Has to be written while the file system still accepts writes.
  testing::write_file(dir / "disk" / "tree" / "a.txt", "a\n");
  mounted.read_only();
  ASSERT_TRUE(mounted.ok());

  auto refused = remove_tree(dir / "disk" / "tree");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, Kind::not_removed);
  EXPECT_EQ(refused.error().path, dir / "disk" / "tree" / "a.txt");
  // EROFS is not a matter of permissions, so unlink_in() passes it on without changing a mode or
  // trying again.
  EXPECT_EQ(refused.error().error.value(), EROFS);
  EXPECT_EQ(testing::read_file(dir / "disk" / "tree" / "a.txt"), "a\n");
}

}  // namespace
}  // namespace morvik::platform
