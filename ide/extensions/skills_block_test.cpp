/*
 * Checks the skills block at three levels: the pure text rewrite through a table of cases, the
 * file update in a temporary folder, and the entries made by real git in a repository with a
 * second worktree. The last test joins them, feeding the made entries to the update and asking git
 * whether the copies are ignored.
 */
#include "ide/extensions/skills_block.hpp"

#include <gtest/gtest.h>

#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace skills_block_test {

using morvik::testing::read_file;
using morvik::testing::sh_ok;
using morvik::testing::TempDir;
using morvik::testing::write_file;

// Both markers are spelled out here instead of taken from the header's constants, so a changed
// marker text fails these tests.
const std::string k_start = "# Morvik skills (added by Morvik)\n";
const std::string k_end = "# end of Morvik skills\n";
const std::string k_review = "/.agents/skills/review/SKILL.md";
const std::string k_lint = "/.agents/skills/lint/SKILL.md";

// Each case gives the old text, the entries to add and to remove, and the exact bytes expected
// back, line endings included.
TEST(SkillsBlock, StandsWholeAtTheEndAndLeavesTheOtherLinesAsTheyWere) {
  const struct {
    const char* what;
    std::string text;
    std::vector<std::string> add, remove;
    std::string rewritten;
  } cases[] = {
      {"no final line feed", "*.log", {k_review}, {}, "*.log\n" + k_start + k_review + "\n" + k_end},
      {"empty file", "", {k_review}, {}, k_start + k_review + "\n" + k_end},
      {"block in the middle moves to the end",
       "a\n" + k_start + k_review + "\n" + k_end + "b\r\nc\n",
       {k_lint},
       {},
       "a\nb\r\nc\n" + k_start + k_review + "\n" + k_lint + "\n" + k_end},
      {"the last entry takes the markers with it", k_start + k_review + "\n" + k_end, {}, {k_review}, ""},
      {"CRLF lines of the rest kept, the block's own written with LF",
       "x\r\n" + k_start + "\r\n" + k_review + "\r\n",
       {},
       {},
       "x\r\n" + k_start + k_review + "\n" + k_end},
      {"several blocks merge, an entry added twice is kept once",
       k_start + k_review + "\n" + k_end + "y\n" + k_start + k_lint + "\n" + k_end,
       {k_review, k_review},
       {},
       "y\n" + k_start + k_review + "\n" + k_lint + "\n" + k_end},
      {"an indented marker is an ordinary line", " " + k_start + "z\n", {}, {}, " " + k_start + "z\n"},
      {"a lone end marker is dropped", "z\n" + k_end, {}, {}, "z\n"},
  };
  // The case's description is printed on a mismatch, since all cases share this one line.
  for (const auto& c : cases) EXPECT_EQ(rewrite_skills_block(c.text, c.add, c.remove), c.rewritten) << c.what;
}

TEST(SkillsBlock, IsWrittenOnlyWhenItChangesAndNeverOverAFileThatIsNotText) {
  TempDir dir;
  const auto file = dir / "info" / "exclude";
  // Removing from a missing file rewrites empty text to empty text, which returns before the
  // writer is reached.
  ASSERT_TRUE(update_skills_block(file, {}, {k_review}));
  EXPECT_FALSE(std::filesystem::exists(file)) << "nothing to write makes no file";

  // The `info` folder does not exist yet, so this also relies on the writer creating it.
  ASSERT_TRUE(update_skills_block(file, {k_review}, {}));
  EXPECT_EQ(read_file(file), k_start + k_review + "\n" + k_end);
  const auto written = std::filesystem::last_write_time(file);
  ASSERT_TRUE(update_skills_block(file, {k_review}, {}));
  // An unchanged modification time shows that adding an entry already present did not write the
  // file again.
  EXPECT_EQ(std::filesystem::last_write_time(file), written);
  ASSERT_TRUE(update_skills_block(file, {}, {k_review}));
  EXPECT_EQ(read_file(file), "") << "emptied, not deleted";
  // Counts what is in `info`: the exclude file alone gives 1, and a leftover temporary file would
  // make it 2.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "info"), {}), 1) << "no sibling left";

  // The byte 0xE9 opens a three-byte UTF-8 sequence, but a line feed follows, so the text is
  // invalid.
  write_file(file, "caf\xe9\n");
  EXPECT_EQ(update_skills_block(file, {k_review}, {}).error(),
            file.string() + " could not be read (stream did not contain valid UTF-8).");
  EXPECT_EQ(read_file(file), "caf\xe9\n");
}

TEST(SkillExcludeEntries, NameEachCopyFromTheTopOfItsWorkingTreeGroupedByExcludeFile) {
  morvik::testing::isolate_git();
  TempDir dir;
  const auto repo = dir / "repo";
  morvik::testing::make_repository(repo);
  // The second worktree lies beside `repo`; `web` is a plain subfolder used to get a non-empty
  // prefix.
  sh_ok("git worktree add -q ../second && mkdir -p web", repo);
  // Links in the temporary path are resolved because paths are compared as written, and git
  // answers with the resolved one.
  const auto exclude = std::filesystem::canonical(repo / ".git") / "info" / "exclude";

  // Two folders under one exclude file come back as a single group, in the order given, with
  // brackets and exclamation mark escaped.
  EXPECT_EQ(skill_exclude_entries(repo, {".agents/skills/review", ".agents/skills/[x]!"}),
            (std::vector<ExcludeEntries>{{exclude, {k_review, "/.agents/skills/\\[x\\]\\!/SKILL.md"}}}));
  EXPECT_EQ(skill_exclude_entries(repo / "web", {".agents/skills/review"}),
            (std::vector<ExcludeEntries>{{exclude, {"/web" + k_review}}}));
  EXPECT_EQ(skill_exclude_entries(dir / "second", {".agents/skills/review"}),
            (std::vector<ExcludeEntries>{{exclude, {k_review}}}))
      << "worktrees of one repository share its exclude file";
  // Outside a working tree git gives no answer, so the folder is skipped and the list stays empty.
  std::filesystem::create_directories(dir / "plain");
  EXPECT_EQ(skill_exclude_entries(dir / "plain", {".agents/skills/review"}), std::vector<ExcludeEntries>{});

  // Both worktrees add the same copy and git ignores it in each; taking it out restores the file.
  const auto before = read_file(exclude);
  // The first pass writes the entry; the second worktree yields the same file and line, so its
  // update changes nothing.
  for (const auto* tree : {"repo", "second"}) {
    write_file(dir / tree / ".agents/skills/review/SKILL.md", "---\nname: review\n---\n");
    for (const auto& group : skill_exclude_entries(dir / tree, {".agents/skills/review"}))
      ASSERT_TRUE(update_skills_block(group.file, group.entries, {}));
    // An unignored copy would be listed here as untracked, so empty output proves that the entry
    // matches in this worktree.
    EXPECT_EQ(sh_ok("git status --porcelain --untracked-files=all", dir / tree), "") << tree;
  }
  EXPECT_EQ(read_file(exclude), before + k_start + k_review + "\n" + k_end);
  // One removal is enough for both worktrees, because they share the single entry.
  ASSERT_TRUE(update_skills_block(exclude, {}, {k_review}));
  // Equality holds only if `before` is empty or ends in a line feed; otherwise the one added ahead
  // of the block would remain.
  EXPECT_EQ(read_file(exclude), before);
}

}  // namespace skills_block_test
}  // namespace morvik::ide
