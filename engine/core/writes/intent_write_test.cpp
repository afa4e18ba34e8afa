// `morvik brain describe` and `brain file-source` driven from outside on fixture trees: what they
// answer and exactly what they leave in the intent folder; and the naming and heading rules.

#include "engine/core/writes/intent_write.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;
using morvik::testing::read_file;
using morvik::testing::TempDir;
using morvik::testing::write_file;

// The index as `describe` creates it when the folder has none. It stops right after the table's
// separator row, so a test appends the rows it expects.
constexpr std::string_view k_template =
    "# Intent \u2014 index\n\nAuthority-Class: WITNESS\n\nThe person's own words: what they want built, and the "
    "documents they brought. Each is filed as they\ngave it; nothing here is rewritten.\n\n| # | Document | What it "
    "holds |\n|---|---|---|\n";

// The repository sits one level below the temporary folder, which leaves room beside it for
// sources and link targets that lie outside the repository.
class IntentWriters : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(repo() / ".git");
    // The intent folder itself is not made here, so a test can tell whether a command created it.
    fs::create_directories(repo() / ".ai");
  }
  fs::path repo() const { return dir_ / "repo"; }
  fs::path intent() const { return repo() / ".ai" / "intent"; }
  nlohmann::json morvik(const std::vector<std::string>& args) {
    std::string command = "'" + (morvik::testing::build_dir() / "engine" / "morvik").string() + "'";
    // Single quotes carry newlines, `#`, `|` and backticks through the shell unchanged; an
    // argument must therefore hold no single quote itself.
    for (const std::string& a : args) command += " '" + a + "'";
    // Standard error is dropped so that only the JSON answer is parsed; output that is not JSON
    // makes the parse throw and the test fail.
    const auto run = morvik::testing::sh(command + " --json 2>/dev/null", repo());
    return nlohmann::json::parse(run.output);
  }
  TempDir dir_;
};

TEST_F(IntentWriters, DescribeWritesTheWordsAndIndexesThemOnce) {
  // The padded name must come back trimmed, while `#hashtag` (no space after the sign) and the
  // line indented by four spaces are not headings and must be accepted as they stand.
  auto first = morvik({"brain", "describe", "--name", "  Acme  ", "--what", "A shop.\n#hashtag\n    # indented",
                       "--why", "People need it."});
  EXPECT_EQ(first["outcome"], "clean");
  EXPECT_EQ(first["summary"], "Wrote .ai/intent/01_PROJECT.md: Acme.");
  const std::string project = read_file(intent() / "01_PROJECT.md");
  // The date changes from run to run, so the text is checked up to "20" and again from the blank
  // line after it.
  EXPECT_TRUE(project.starts_with("# Acme\n\nAuthority-Class: WITNESS\nRecorded: 20")) << project;
  EXPECT_TRUE(project.ends_with("\n\n## What\n\nA shop.\n#hashtag\n    # indented\n\n## Why\n\nPeople need it.\n"));
  EXPECT_EQ(read_file(intent() / "00_INDEX.md"),
            std::string(k_template) +
                "| 01 | [01_PROJECT.md](01_PROJECT.md) | the project: its name, what it is, and why |\n");

  auto again = morvik({"brain", "describe", "--name", "Acme", "--what", "x", "--why", "y"});
  EXPECT_EQ(again["outcome"], "blocking");
  EXPECT_EQ(again["result"]["refusal"]["code"], "exists");
  EXPECT_EQ(read_file(intent() / "01_PROJECT.md"), project);

  auto replaced = morvik({"brain", "describe", "--name", "Acme", "--what", "x", "--why", "y", "--replace"});
  EXPECT_EQ(replaced["summary"], "Replaced .ai/intent/01_PROJECT.md: Acme.");
  EXPECT_EQ(replaced["result"]["replaced"], true);
  // The first call already added row 01, so a replacement has nothing to index.
  EXPECT_EQ(replaced["result"]["indexed"], false);
}

TEST_F(IntentWriters, DescribeRefusesWordsItWouldHaveToRewrite) {
  struct Case {
    std::vector<std::string> args;
    const char* code;
  };
  // Each case spoils one field: a line break in the name, a reason of spaces alone, and a heading
  // on the second line of the description, where it would stand among the file's own `## What` and
  // `## Why`.
  for (const Case& c : std::initializer_list<Case>{
           {{"--name", "A\nB", "--what", "x", "--why", "y"}, "invalid-name"},
           {{"--name", "A", "--what", "x", "--why", "  "}, "missing-words"},
           {{"--name", "A", "--what", "x\n## Goals", "--why", "y"}, "heading-in-words"},
       }) {
    std::vector<std::string> args{"brain", "describe"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto answer = morvik(args);
    EXPECT_EQ(answer["outcome"], "blocking");
    EXPECT_EQ(answer["result"]["refusal"]["code"], c.code);
    EXPECT_TRUE(answer["summary"].get<std::string>().starts_with("Nothing was written: "));
  }
  // A refusal must come before the folder is made, not just before the file is written.
  EXPECT_FALSE(fs::exists(intent()));
}

TEST_F(IntentWriters, AnIntentFolderLinkedOutsideTheRepositoryIsNeverWrittenThrough) {
  fs::create_directories(dir_ / "outside" / "kept");
  // Link targets resolve from `.ai`, so `../../outside` is the sibling of the repository. The
  // first target does not exist and must not be created through the link; the second exists and
  // must stay empty.
  for (const char* target : {"../../outside/new/intent", "../../outside/kept"}) {
    // This removes the link and not what it points to; on the first pass nothing is there, which
    // is no error.
    fs::remove(intent());
    fs::create_symlink(target, intent());
    const auto describe = morvik({"brain", "describe", "--name", "A", "--what", "x", "--why", "y"});
    EXPECT_EQ(describe["result"]["refusal"]["code"], "escapes-repository") << target;
    write_file(repo() / "n.md", "x");
    const auto filed = morvik({"brain", "file-source", "--source", "n.md"});
    EXPECT_EQ(filed["result"]["refusal"]["code"], "escapes-repository") << target;
  }
  EXPECT_FALSE(fs::exists(dir_ / "outside" / "new"));
  EXPECT_TRUE(fs::is_empty(dir_ / "outside" / "kept"));
}

TEST_F(IntentWriters, FileSourceCopiesUnderTheNextNumberAndNeverOverwrites) {
  write_file(dir_ / "Q3 plan (final).txt", "bytes\r\nkept\xc3\xa9\n");
  write_file(dir_ / "a|b`c.md", "x");
  // With 07 as the highest number the next copy is 08, although 01 to 06 are free.
  write_file(intent() / "07_old.md", "old");
  // An index with CRLF line ends and no table: its text must stay, and the added header and rows
  // must use CRLF too.
  write_file(intent() / "00_INDEX.md", "# Mine\r\n\r\nno table here\r\n");
  const auto first = morvik({"brain", "file-source", "--source", (dir_ / "Q3 plan (final).txt").string()});
  EXPECT_EQ(first["outcome"], "clean");
  EXPECT_EQ(first["summary"], "Filed Q3 plan (final).txt unchanged as .ai/intent/08_Q3-PLAN-FINAL.md.");
  EXPECT_EQ(read_file(intent() / "08_Q3-PLAN-FINAL.md"), "bytes\r\nkept\xc3\xa9\n");
  const auto second = morvik({"brain", "file-source", "--source", (dir_ / "a|b`c.md").string(), "--title", "x"});
  EXPECT_EQ(second["result"]["file"], ".ai/intent/09_X.md");
  const std::string index = read_file(intent() / "00_INDEX.md");
  // The date is taken from the index itself: 13 is the length of "unchanged on " and 10 that of
  // the date.
  const std::string date = first["result"].is_null() ? "" : index.substr(index.find("unchanged on ") + 13, 10);
  // In the second row the pipe is escaped so that it does not end the table cell, and the backtick
  // becomes an apostrophe so that it does not close the code span.
  EXPECT_EQ(index,
            "# Mine\r\n\r\nno table here\r\n\r\n| # | Document | What it holds |\r\n|---|---|---|\r\n"
            "| 08 | [08_Q3-PLAN-FINAL.md](08_Q3-PLAN-FINAL.md) | WITNESS: the person's own document, filed "
            "unchanged on " +
                date +
                " from `Q3 plan (final).txt` |\r\n"
                "| 09 | [09_X.md](09_X.md) | WITNESS: the person's own document, filed unchanged on " +
                date + " from `a\\|b'c.md` |\r\n");

  // A lone 0xE9 opens a three-byte UTF-8 sequence that never follows, so the file is not valid
  // UTF-8.
  write_file(dir_ / "latin1.txt", "caf\xe9");
  EXPECT_EQ(morvik({"brain", "file-source", "--source", (dir_ / "latin1.txt").string()})["result"]["refusal"]["code"],
            "undecodable-source");
  EXPECT_EQ(
      morvik({"brain", "file-source", "--source", (intent() / "07_old.md").string()})["result"]["refusal"]["code"],
      "already-filed");
  EXPECT_EQ(morvik({"brain", "file-source", "--source", (dir_ / "none.md").string()})["result"]["refusal"]["code"],
            "source-unreadable");
}

TEST(IntentWriting, NamesAndHeadingsFollowTheirRules) {
  EXPECT_EQ(filed_copy_name(2, "notes"), "02_NOTES.md");
  // A title that leaves nothing for the slug falls back to SOURCE.
  EXPECT_EQ(filed_copy_name(2, "---"), "02_SOURCE.md");
  EXPECT_EQ(filed_copy_name(123, "Q3 plan (final)"), "123_Q3-PLAN-FINAL.md");
  // The slug is cut at 60 characters: 80 letters go in, 60 come out.
  EXPECT_EQ(filed_copy_name(2, std::string(80, 'a')), "02_" + std::string(60, 'A') + ".md");
  // The last text has its heading on the second line, after a CRLF, with a tab behind six signs.
  for (const char* heading : {"## Goals", "   # three spaces", "#", "x\r\n###### six\tx"})
    EXPECT_TRUE(has_markdown_heading_line(heading)) << heading;
  // Each text breaks one rule: no space after the sign, four spaces, a tab as indent, seven signs.
  for (const char* plain : {"#hashtag", "    # four spaces", "\t# tab", "####### seven"})
    EXPECT_FALSE(has_markdown_heading_line(plain)) << plain;
}

}  // namespace
}  // namespace morvik::engine
