// Reading a surface under custody: only a regular file inside the repository, reached by no link and
// bearing no second name, is read; every other thing standing at a surface path is told in fixed
// words and never waited on. Then who may write a surface and how it came to be examined.

#include "engine/core/surfaces/surface_custody.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/core/surfaces/managed_block.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;
using morvik::testing::TempDir;
using morvik::testing::write_file;

// Puts one of each thing at a surface path in a single repository and reads them all through the
// same call. An empty code or kind in the table stands for one that is not set.
TEST(SurfaceCustody, EveryThingAtASurfacePathIsReadOrNamed) {
  TempDir dir;
  const fs::path repo = dir / "repo";
  write_file(repo / "AGENTS.md", "# Agents\n");
  // The literal is split because "\xFFb" would be read as one longer hexadecimal escape.
  write_file(repo / "bad.md",
             "a\xFF"
             "b");
  fs::create_directories(repo / ".cursor/rules/brain.mdc");
  // This link points inside the repository and is refused all the same. The next one names a file
  // that is never made, so it is absent and not out of bounds.
  fs::create_symlink(repo / "AGENTS.md", repo / "CLAUDE.md");
  fs::create_symlink(repo / "gone.md", repo / "GEMINI.md");
  write_file(repo / "twice.md", "x");
  // Both names now have a link count of two, so "twice.md" is refused although its other name is
  // inside too.
  fs::create_hard_link(repo / "twice.md", repo / "other-name.md");
  // Nothing ever opens this pipe for writing, so a blocking open would hang the test here.
  ASSERT_EQ(::mkfifo((repo / "fifo.md").c_str(), 0600), 0);
  write_file(dir / "outside/AGENTS.md", "out");
  fs::create_directory_symlink(dir / "outside", repo / "linked");
  write_file(repo / "sub/x.md", "in");

  struct Case {
    std::string_view path, state, code, kind;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"AGENTS.md", "present", "", "file"},
           {"bad.md", "present", "", "file"},
           {"missing.md", "absent", "ENOENT", ""},
           {"AGENTS.md/below", "absent", "ENOENT", ""},
           {".cursor/rules/brain.mdc", "unreadable", "ENOTFILE", "directory"},
           {"CLAUDE.md", "out-of-bounds", "outside-repository", ""},
           {"GEMINI.md", "absent", "ENOENT", ""},
           {"twice.md", "out-of-bounds", "outside-repository", ""},
           {"fifo.md", "unreadable", "unknown", ""},
           {"linked/AGENTS.md", "out-of-bounds", "outside-repository", ""},
           {"../outside/AGENTS.md", "out-of-bounds", "outside-repository", ""},
           {"sub/../sub/x.md", "present", "", "file"},
       }) {
    const SurfaceCustody got = read_surface_custody(repo, c.path);
    EXPECT_EQ(got.state, c.state) << c.path;
    EXPECT_EQ(got.code.value_or(""), c.code) << c.path;
    EXPECT_EQ(got.kind.value_or(""), c.kind) << c.path;
    EXPECT_EQ(got.text.has_value(), c.state == "present") << c.path;
  }
  // The byte 0xFF is never valid in UTF-8, and it becomes one U+FFFD without costing its
  // neighbours.
  EXPECT_EQ(*read_surface_custody(repo, "bad.md").text, "a\uFFFDb");
}

// Cuts the last byte off a managed block and puts `after` in its place, so a caller controls
// exactly what follows the block, down to a missing final newline.
std::string sole(std::string_view front, std::string_view after = "\n") {
  return std::string(front) + managed_block("body").substr(0, managed_block("body").size() - 1) + std::string(after);
}

TEST(SurfaceCustody, OwnedOnlyWhenThisInstallWroteTheWholeFile) {
  // Rows are taken by position. The checks below need row 4 to be an owned "mdc" row and row 1 to
  // be the shared row at "CLAUDE.md", so reordering the table breaks them.
  const SurfaceRow& cursor = SURFACES[4];
  const SurfaceRow& claude = SURFACES[1];
  const SurfaceTarget canonical_cursor{std::string(cursor.path), &cursor, "table"};
  const std::string front(k_mdc_frontmatter);
  struct Case {
    std::string_view label;
    std::string text;
    std::string_view custody;
  };
  std::string crlf;
  // Builds the same file as an editor might save it again: a byte order mark in front, CR LF for
  // each LF, and two spaces in place of the last newline. None of that may cost the install its
  // ownership.
  for (char c : "\xEF\xBB\xBF" + sole(front, "  ")) {
    if (c == '\0') break;
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  for (const Case& c : std::initializer_list<Case>{{"sole", sole(front), "owned"},
                                                   {"crlf, mark, spaces, no final newline", crlf, "owned"},
                                                   {"a line of the owner's", sole(front, "\nmine\n"), "shared"},
                                                   {"no front matter", sole(""), "shared"},
                                                   {"two blocks", sole(front) + "\n" + sole(""), "shared"}})
    EXPECT_EQ(resolved_custody(canonical_cursor, c.text, nullptr), c.custody) << c.label;

  // The stamp has the shape surfaceOrigins, then path, then the written word.
  JsObject origins;
  js_object_insert(origins, std::string(cursor.path), JsValue(std::string(k_surface_origin_written)));
  JsObject stamp;
  js_object_insert(stamp, std::string(k_surface_origins_key), JsValue(origins));
  const JsValue recorded(stamp);
  // "anything" holds no managed region, so "recorded" and then "owned" can come from the stamp
  // alone.
  EXPECT_EQ(surface_origin(cursor.path, "anything", &recorded, "mdc"), "recorded");
  EXPECT_EQ(resolved_custody(canonical_cursor, "anything", &recorded), "owned");
  // The right word in the wrong shape: origins given as plain text are ignored, and "x" has no
  // region to fall back on.
  JsObject as_text;
  js_object_insert(as_text, std::string(k_surface_origins_key), JsValue(std::string(k_surface_origin_written)));
  const JsValue origins_as_text(as_text);
  EXPECT_EQ(surface_origin(cursor.path, "x", &origins_as_text, "mdc"), "unknown");

  // A shared row does not ask for the origin, so empty text does no harm. The same row at another
  // path is not canonical, hence read-only.
  EXPECT_EQ(resolved_custody({"CLAUDE.md", &claude, "table"}, "", nullptr), "shared");
  EXPECT_EQ(resolved_custody({"sub/CLAUDE.md", &claude, "basename"}, "", nullptr), "read-only");
  EXPECT_EQ(custody_extent("owned"), "whole-file");
  EXPECT_EQ(custody_extent("nonsense"), "recognition-only");
}

TEST(SurfaceCustody, GovernanceFollowsHowTheFileWasFound) {
  struct Case {
    std::string_view path;
    bool canonical;
    std::string_view enrolment, governance;
  };
  // The first two rows show the file name winning over how the file was found, and the last that
  // any way but "basename" is an enrolled location.
  for (const Case& c :
       std::initializer_list<Case>{{"AGENT.md", false, "table", "recognition-only"},
                                   {"docs/CLAUDE.local.md", false, "basename", "recognition-only"},
                                   {"CLAUDE.md", true, "table", "projected"},
                                   {"pkg/CLAUDE.md", false, "basename", "recognised"},
                                   {".clinerules/00-team.md", false, "rule-folder", "enrolled-location"}})
    EXPECT_EQ(surface_governance(c.path, c.canonical, c.enrolment), c.governance) << c.path;
  EXPECT_FALSE(governance_facts("recognition-only").may_block);
  // A word outside the list gets the defaults, as "projected" does.
  EXPECT_TRUE(governance_facts("unheard-of").writes_here);
  EXPECT_EQ(placement_projection("duplicate-regions")->kind, "surface-multiple-blocks");
  EXPECT_FALSE(placement_projection("nonsense"));
}

}  // namespace
}  // namespace morvik::engine
