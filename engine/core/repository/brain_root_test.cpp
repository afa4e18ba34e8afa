// Which repository top and which install stamp govern a folder, and the refusal codes' words.

#include "engine/core/repository/brain_root.hpp"

#include <gtest/gtest.h>

#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;
using morvik::testing::TempDir;
using morvik::testing::write_file;

TEST(RepositoryRoot, AnyMarkerAsFileOrFolderMarksTheTop) {
  TempDir dir;
  const fs::path top = fs::canonical(dir.path());
  fs::create_directories(top / "worktree" / "a" / "b");
  write_file(top / "worktree" / ".git", "gitdir: elsewhere\n");
  EXPECT_EQ(find_repository_root(top / "worktree" / "a" / "b"), top / "worktree");
  EXPECT_EQ(find_repository_root(top / "worktree" / "a" / "b" / ".." / "b" / ""), top / "worktree");
  fs::create_directories(top / "svn" / ".svn");
  EXPECT_EQ(find_repository_root(top / "svn"), top / "svn");
  fs::create_directories(top / "hg" / ".hg");
  fs::create_directories(top / "hg" / "sub" / ".git");
  EXPECT_EQ(find_repository_root(top / "hg" / "sub"), top / "hg" / "sub");
}

TEST(KitStamp, TheNearestStampWinsAndTheRepositoryTopEndsTheSearch) {
  TempDir dir;
  const fs::path outer = fs::canonical(dir.path());
  const fs::path repo = outer / "repo";
  const fs::path deep = repo / "x" / "y" / "z";
  fs::create_directories(deep);
  fs::create_directories(repo / ".git");
  write_file(outer / "tools/brain/brain-kit.json", "{\"version\": \"outer\"}");

  // A stamp above the repository's top belongs to another install.
  KitStampLookup none = find_kit_stamp(deep);
  EXPECT_FALSE(none.folder);
  EXPECT_FALSE(none.path);
  EXPECT_EQ(brain_root_origin(deep), deep);

  write_file(repo / "tools/brain/brain-kit.json", "{\"version\": \"top\"}");
  KitStampLookup top = find_kit_stamp(deep);
  EXPECT_EQ(top.folder, repo);
  EXPECT_EQ(top.path, repo / "tools/brain/brain-kit.json");
  ASSERT_TRUE(top.stamp && top.stamp->object());
  EXPECT_EQ(*top.stamp->object()->find("version")->string(), "top");
  EXPECT_EQ(brain_root_origin(deep), repo);
  EXPECT_EQ(brain_root_origin(repo), repo);

  write_file(repo / "x/tools/brain/brain-kit.json", "{\"version\": \"between\"}");
  EXPECT_EQ(find_kit_stamp(deep).folder, repo / "x");

  // Without any marker above the start, the search climbs to the stamp outside.
  fs::create_directories(outer / "loose" / "deeper");
  EXPECT_EQ(find_kit_stamp(outer / "loose" / "deeper").folder, outer);
}

TEST(KitStamp, AStampThatCannotBeParsedStopsTheAscentAndOneThatCannotBeReadDoesNot) {
  TempDir dir;
  const fs::path repo = fs::canonical(dir.path());
  fs::create_directories(repo / ".git");
  write_file(repo / "tools/brain/brain-kit.json", "{}");
  for (const std::string_view text : {std::string_view("[]"), std::string_view("{\"a\": 1, \"a\": 2}"),
                                      std::string_view("not json"), std::string_view("{\"v\": \"\xFF\"}")}) {
    write_file(repo / "sub/tools/brain/brain-kit.json", text);
    const KitStampLookup found = find_kit_stamp(repo / "sub");
    EXPECT_EQ(found.folder, repo / "sub") << text;
    EXPECT_FALSE(found.stamp) << text;
  }
  fs::remove(repo / "sub/tools/brain/brain-kit.json");
  fs::create_directories(repo / "sub/tools/brain/brain-kit.json");  // a folder cannot be read as the stamp
  const KitStampLookup above = find_kit_stamp(repo / "sub");
  EXPECT_EQ(above.folder, repo);
  EXPECT_TRUE(above.stamp);
}

TEST(BrainRootRefusal, EveryCodeHasItsSentenceAndOnlyItsOwnWordsTravel) {
  for (const std::string_view code :
       {"not-a-string", "empty", "absolute", "escapes-repository", "multiple-roots",
        "resolves-nowhere-beside-a-real-brain", "another-brain-beside-the-configured-root"}) {
    EXPECT_EQ(lookup_brain_root_verdict(code), code);
    EXPECT_NE(brain_root_refusal_message(code), "the configured Brain root was refused") << code;
  }
  EXPECT_EQ(lookup_brain_root_verdict("Empty"), "refused");
  EXPECT_EQ(lookup_brain_root_verdict(""), "refused");
  EXPECT_EQ(brain_root_refusal_message("Empty"), "the configured Brain root was refused");
  EXPECT_EQ(brain_root_refusal_message("resolves-nowhere-beside-a-real-brain"),
            "the configured Brain root does not exist, but a directory carrying a required authority file does "
            "\u2014 so this product would have reported nothing while your brain sat somewhere else");
}

}  // namespace
}  // namespace morvik::engine
