// The skills-router guard over small fixture repositories, run in process with its own command line.

#include "engine/core/checks/skills_router.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using morvik::testing::TempDir;
using morvik::testing::write_file;

constexpr const char* k_now = "2026-12-17T10:00:00.000Z";
const std::string k_nothing = "  NOTHING was checked \u2014 this is not a pass.";

TEST(SkillsRouterGuard, RefusedCommandLinesAndMissingRootsCheckNothing) {
  TempDir dir;
  fs::create_directories(dir / "skills");
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> lines;
    std::uint32_t exit;
  };
  for (const Case& c : std::initializer_list<Case>{
           {{"-h", "--nope", "docs"}, {}, 0},
           {{"docs"},
            {"check:skills-router takes no path argument (got 'docs'). It reads this repository's skills; scope "
             "roots with `--roots a,b`.",
             k_nothing},
            1},
           {{"--json", "--roots"},
            {"check:skills-router FAILED \u2014 --roots <a,b> needs a value. Point it with `--roots a,b`.", k_nothing},
            1},
           {{"--json", "--roots", " skills , ,absent"},
            {"check:skills-router \u2014 1 named --roots path(s) do not exist and were NOT scanned (absent). A named "
             "root that scanned nothing is not a pass; fix the path(s). (A root that EXISTS with 0 skills is a "
             "normal clean state.)"},
            1},
       }) {
    const GuardRun run = check_skills_router(dir.path(), c.words, k_now);
    EXPECT_EQ(run.exit, c.exit) << c.words.back();
    EXPECT_FALSE(run.report) << c.words.back();
    if (c.words.back() == "--roots") {
      // The parser's own sentence for a missing value sits between the guard's words.
      ASSERT_EQ(run.lines.size(), 2U);
      EXPECT_TRUE(run.lines[0].starts_with("check:skills-router FAILED \u2014 ")) << run.lines[0];
      EXPECT_TRUE(run.lines[0].ends_with(" Point it with `--roots a,b`.")) << run.lines[0];
      EXPECT_EQ(run.lines[1], k_nothing);
    } else {
      EXPECT_EQ(run.lines, c.lines) << c.words.back();
    }
  }
  const GuardRun unknown = check_skills_router(dir.path(), {"--jsn"}, k_now);
  ASSERT_EQ(unknown.lines.size(), 2U);
  EXPECT_TRUE(unknown.lines[0].ends_with(" It takes --json, --roots, --repo-only, -h, --help.")) << unknown.lines[0];
}

TEST(SkillsRouterGuard, SkillsFoundAndGroundNotReadOverFixtures) {
  struct Case {
    std::string_view label;
    void (*make)(const fs::path& repo);
    std::vector<std::string> words;
    std::uint32_t exit;
    std::uint64_t found;
    std::vector<std::string> findings;  // severity and name of each finding, in order
  };
  const std::initializer_list<Case> cases = {
      {"no skills at all", [](const fs::path& repo) { fs::create_directories(repo); }, {"--json"}, 0, 0, {}},
      {"an empty named root",
       [](const fs::path& repo) { fs::create_directories(repo / "empty"); },
       {"--json", "--roots", "empty"},
       0,
       0,
       {}},
      {"a skill in each default root, one name in both",
       [](const fs::path& repo) {
         write_file(repo / ".agents" / "skills" / "review" / "SKILL.md", "---\nfire: always\n---\n");
         write_file(repo / ".claude" / "skills" / "review" / "SKILL.md", "---\nfire: match\n---\n");
         write_file(repo / ".claude" / "skills" / "ship" / "SKILL.md", "# Ship\n");
         fs::create_directories(repo / ".claude" / "skills" / "no-skill-file");
         write_file(repo / ".claude" / "skills" / "loose.md", "not a skill folder\n");
       },
       {"--json"},
       2,
       2,
       {"attention review", "attention ship"}},
      {"a SKILL.md that is a folder",
       [](const fs::path& repo) { fs::create_directories(repo / ".agents" / "skills" / "odd" / "SKILL.md"); },
       {"--json"},
       2,
       0,
       {"attention odd"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path repo = dir / "repo";
    c.make(repo);
    const GuardRun run = check_skills_router(repo, c.words, k_now);
    EXPECT_EQ(run.exit, c.exit) << c.label;
    ASSERT_TRUE(run.report) << c.label;
    const json& r = *run.report;
    EXPECT_EQ(r["scanned"], json({{"unit", "skills"}, {"count", c.found}})) << c.label;
    EXPECT_EQ(r["enrolled"], 0) << c.label;
    std::vector<std::string> findings;
    for (const json& f : r["findings"])
      findings.push_back(f["severity"].get<std::string>() + " " + f["name"].get<std::string>());
    EXPECT_EQ(findings, c.findings) << c.label;
    // Without --json: no lines unless blocking, and the same exit.
    const GuardRun plain = check_skills_router(repo, std::vector(c.words.begin() + 1, c.words.end()), k_now);
    EXPECT_EQ(plain.exit, c.exit) << c.label;
    EXPECT_TRUE(plain.lines.empty()) << c.label;
  }
  TempDir dir;
  fs::create_directories(dir / ".agents" / "skills" / "odd" / "SKILL.md");
  const json r = *check_skills_router(dir.path(), {"--json"}, k_now).report;
  EXPECT_EQ(r["findings"][0]["rule"], "unreadable-file");
  EXPECT_EQ(r["skipped"], 1);
  EXPECT_EQ(r["coverageLost"], 1);
}

}  // namespace
}  // namespace morvik::engine
