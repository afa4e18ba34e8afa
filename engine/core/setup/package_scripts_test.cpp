// The kit's scripts wired into package.json files as people write them: the layout kept (indent,
// line endings, byte-order mark), a person's own entries never replaced, and every manifest that
// cannot be rewritten without losing text refused with its reason and left byte for byte.

#include "engine/core/setup/package_scripts.hpp"

#include <gtest/gtest.h>

#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;
using morvik::testing::read_file;
using morvik::testing::TempDir;
using morvik::testing::write_file;

// Spells out the expected manifest by hand instead of calling write_json_indented, so a mistake in
// that layout cannot hide in the expectation. Top-level keys take one unit and script rows two.
// Names and commands come from kit_scripts(), so this checks layout and order, not the table's
// contents.
std::string all_scripts_added(std::string_view unit, std::string_view eol) {
  std::string out = "{" + std::string(eol) + std::string(unit) + "\"name\": \"x\"," + std::string(eol) +
                    std::string(unit) + "\"scripts\": {" + std::string(eol);
  bool first = true;
  for (const KitScript& s : kit_scripts()) {
    if (!first) out += "," + std::string(eol);
    first = false;
    out +=
        std::string(unit) + std::string(unit) + "\"" + std::string(s.name) + "\": \"" + std::string(s.command) + "\"";
  }
  return out + std::string(eol) + std::string(unit) + "}" + std::string(eol) + "}" + std::string(eol);
}

// Each manifest is wired twice: the first run has to produce `after` byte for byte, the second has
// to leave it alone.
TEST(PackageScripts, TheManifestKeepsItsLayoutAndGainsEveryScript) {
  struct Case {
    std::string label;
    std::string before;
    std::string after;
  };
  // The cases pair up with the layout rules. The one-line manifest has no indent to copy and falls
  // back to two spaces. In the mixed case one of three line feeds has a carriage return, so plain
  // feeds win. The manifest with a byte-order mark lacks a final newline and gains one. A null
  // "scripts" is treated as a missing one.
  const std::vector<Case> cases{
      {"two spaces", "{\n  \"name\": \"x\"\n}\n", all_scripts_added("  ", "\n")},
      {"four spaces", "{\n    \"name\": \"x\"\n}\n", all_scripts_added("    ", "\n")},
      {"a tab", "{\n\t\"name\": \"x\"\n}\n", all_scripts_added("\t", "\n")},
      {"twelve spaces cut to ten", "{\n            \"name\": \"x\"\n}\n", all_scripts_added("          ", "\n")},
      {"one line", "{\"name\": \"x\"}", all_scripts_added("  ", "\n")},
      {"CR LF throughout", "{\r\n    \"name\": \"x\"\r\n}\r\n", all_scripts_added("    ", "\r\n")},
      {"mixed line endings", "{\r\n  \"name\": \"x\"\n}\n", all_scripts_added("  ", "\n")},
      {"a byte-order mark", "\xEF\xBB\xBF{\n  \"name\": \"x\"\n}", "\xEF\xBB\xBF" + all_scripts_added("  ", "\n")},
      {"scripts null", "{\n  \"name\": \"x\",\n  \"scripts\": null\n}\n", all_scripts_added("  ", "\n")},
  };
  // A fresh directory for each case keeps one manifest from reaching the next, and the trace puts
  // the label into a failure.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    write_file(dir / "package.json", c.before);
    const InitWiring wiring = wire_package_json_scripts(dir.path(), false);
    EXPECT_TRUE(wiring.had_package_json);
    EXPECT_EQ(wiring.refused, std::nullopt);
    EXPECT_EQ(wiring.added.size(), 15u);
    EXPECT_EQ(read_file(dir / "package.json"), c.after);

    // A second run finds every script its own and writes nothing.
    const InitWiring again = wire_package_json_scripts(dir.path(), false);
    EXPECT_TRUE(again.added.empty());
    EXPECT_EQ(again.present.size(), 15u);
    EXPECT_EQ(read_file(dir / "package.json"), c.after);
  }
}

// Covers both fates of a name the person already uses: a text value is kept and reported as a
// conflict, a list makes the whole write fail.
TEST(PackageScripts, APersonsOwnScriptStaysAndTheRestAreAddedAfterIt) {
  TempDir dir;
  write_file(dir / "package.json", "{\"scripts\": {\"brain:check\": \"my-check\", \"test\": \"jest\"}}\n");
  const InitWiring wiring = wire_package_json_scripts(dir.path(), false);
  EXPECT_EQ(wiring.conflicts, std::vector<std::string>{"brain:check"});
  // 15 kit names less the one in conflict.
  EXPECT_EQ(wiring.added.size(), 14u);
  const std::string after = read_file(dir / "package.json");
  // The person's two entries keep their order, and the first kit name in the table follows them.
  // The input is one line, so the indent is the two-space default.
  EXPECT_TRUE(after.starts_with(
      "{\n  \"scripts\": {\n    \"brain:check\": \"my-check\",\n    \"test\": \"jest\",\n    \"brain:status\": "))
      << after;

  // A person's script that is not text can never be proven kept, so a write that adds others is
  // refused on its candidate and the file stays as it was.
  write_file(dir / "package.json", "{\"scripts\": {\"brain:status\": [\"a\"]}}\n");
  // The decision would add the other 14 names and records the list as the person's own. The proof
  // then compares the list in the candidate with the recorded one, strict equality says no, and
  // nothing reaches the disk.
  const InitWiring list = wire_package_json_scripts(dir.path(), false);
  EXPECT_TRUE(list.added.empty());
  ASSERT_TRUE(list.refused);
  EXPECT_EQ(read_file(dir / "package.json"), "{\"scripts\": {\"brain:status\": [\"a\"]}}\n");
}

TEST(PackageScripts, AManifestThatCannotBeRewrittenFaithfullyIsRefusedAndLeftAlone) {
  // Repeated as a literal because the constant in the implementation sits in an unnamed namespace.
  const std::string guide = "docs/GETTING-STARTED.md §2";
  struct Case {
    std::string label;
    std::string text;
    std::string refused;
  };
  // Listed in the order in which the decision makes its checks. In the repeated-key case six keys
  // occur twice, a, b, c, e, f and g; four are named and "2 more" stands for the rest, while "d"
  // is just the object that holds "e".
  const std::vector<Case> cases{
      {"two byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF{}",
       "package.json starts with 2 copies of the UTF-8 byte-order mark, and npm reads at most one — npm itself "
       "refuses this file, so the brain:* scripts would be commands npm cannot run. Remove the extra marker(s) and "
       "re-run, or add the scripts by hand."},
      {"not JSON", "{\"name\": }",
       "package.json is not valid JSON, so it was left untouched (fix it and re-run, or add the brain:* scripts by "
       "hand)."},
      {"a list at the top", "[1]",
       "its top-level JSON value is a list rather than a package manifest object, so there is nowhere to add the "
       "brain:* scripts. Nothing was written. Make package.json a JSON object (or move it aside) and re-run, or add "
       "the commands by hand — " +
           guide + " explains installation and direct forms."},
      {"six repeated keys",
       "{\"a\": 1, \"a\": 2, \"b\": 1, \"b\": 2, \"c\": 1, \"c\": 2, \"d\": {\"e\": 1, \"e\": 2}, \"f\": 1, \"f\": "
       "2, \"g\": 1, \"g\": 2}",
       "package.json declares the same key more than once (\"a\" at the top level, \"b\" at the top level, \"c\" at "
       "the top level, \"e\" inside \"d\", and 2 more). npm keeps the last one, but rewriting the file would "
       "silently discard the earlier text you wrote, so Morvik will not rewrite an ambiguous manifest. Remove the "
       "duplicate and re-run, or add the brain:* scripts by hand — " +
           guide + " explains installation and direct forms."},
      // Not refused by the wiring itself: told through the sentence of the refused write.
      {"scripts a list", "{\"scripts\": []}",
       "its \"scripts\" field is a list rather than a set of named commands, "
       "so there is nowhere to add the brain:* scripts. Nothing was written. Change \"scripts\" to an object (or "
       "remove it) and re-run, or add the commands by hand — " +
           guide + " explains installation and direct forms."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    write_file(dir / "package.json", c.text);
    const InitWiring wiring = wire_package_json_scripts(dir.path(), false);
    EXPECT_TRUE(wiring.had_package_json);
    ASSERT_TRUE(wiring.refused);
    // The decision's text is here one part of a longer sentence about the write, so it is searched
    // for; the other refusals have to match in full.
    if (c.label == "scripts a list") {
      EXPECT_NE(wiring.refused->find("package.json"), std::string::npos);
      EXPECT_NE(wiring.refused->find(c.refused), std::string::npos) << *wiring.refused;
    } else {
      EXPECT_EQ(*wiring.refused, c.refused);
    }
    EXPECT_TRUE(wiring.added.empty());
    // Compares the raw bytes, so a refusal that still reformatted the file would fail.
    EXPECT_EQ(read_file(dir / "package.json"), c.text);
  }
}

// A missing manifest and a linked one both return before the governed write is called, which is
// why had_package_json is false in both.
TEST(PackageScripts, NoManifestIsNothingToWireAndALinkIsRefused) {
  TempDir dir;
  const InitWiring none = wire_package_json_scripts(dir.path(), false);
  EXPECT_FALSE(none.had_package_json);
  EXPECT_EQ(none.refused, std::nullopt);

  // The file behind the link is a manifest that could be wired, so the link alone is the cause of
  // the refusal.
  write_file(dir / "real.json", "{}\n");
  fs::create_symlink(dir / "real.json", dir / "package.json");
  const InitWiring link = wire_package_json_scripts(dir.path(), false);
  EXPECT_FALSE(link.had_package_json);
  EXPECT_EQ(link.refused,
            "package.json is a symbolic link, junction, or hard link; refusing to write through it (it could modify "
            "a file outside your repository)");
  // Shows that nothing was written through the link.
  EXPECT_EQ(read_file(dir / "real.json"), "{}\n");

  // A dry run says what a run would add and writes nothing.
  TempDir dry;
  // Uses a directory of its own because the first one now holds the link. An empty object has no
  // kit names, so all 15 are planned while the file stays "{}".
  write_file(dry / "package.json", "{}\n");
  const InitWiring planned = wire_package_json_scripts(dry.path(), true);
  EXPECT_EQ(planned.added.size(), 15u);
  EXPECT_EQ(read_file(dry / "package.json"), "{}\n");
}

}  // namespace
}  // namespace morvik::engine
