// The kit's skills listing held to the engine's reading of a repository's skills: the same skills,
// fields, front-matter problems and unread places, in the same order.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/core/checks/skills_scan.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::engine::kit_skills {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A missing text becomes JSON null, not an empty string, so the comparison tells a field that is
// absent from one that is present but empty.
json optional_text(const std::optional<std::string>& text) { return text ? json(*text) : json(); }

// Writes the engine's reading in the shape the kit's `--json` output has to match exactly. An
// empty `roots` optional stands for the run without `--roots`. Skills and skips keep the loader's
// order, and since JSON arrays compare by position, a difference in order alone fails the test.
json native_listing(const fs::path& repo, const std::optional<std::vector<std::string>>& roots) {
  const SkillLoad load = load_skills(repo, repo, roots, true, "2026-06-01T10:00:00.000Z");
  json skills = json::array(), skips = json::array();
  for (const SkillRecord& s : load.skills)
    skills.push_back({{"name", s.name},
                      {"frontmatterProblems", s.frontmatter_problems},
                      {"triggers", s.triggers},
                      {"declaredTriggers", s.declared_triggers},
                      {"fire", optional_text(s.fire)},
                      {"inject", optional_text(s.inject)},
                      {"pointer", optional_text(s.pointer)},
                      {"frontmatterState", s.frontmatter_state},
                      {"mojibake", s.mojibake}});
  for (const ScanBoundary& b : load.skips)
    skips.push_back({{"code", b.code}, {"path", b.path}, {"evidence", b.evidence}, {"unit", b.unit}});
  return {{"skills", skills}, {"skips", skips}};
}

json kit_listing(const fs::path& repo, const std::string& words) {
  const fs::path script = testing::source_dir() / "kit" / "tools" / "brain" / "brain-skills.mjs";
  // Standard error is merged into the output, so a stray warning from node spoils the JSON and
  // shows up as a failure.
  const auto run = testing::sh("node '" + script.string() + "' --json --repo-only " + words + " 2>&1", repo);
  EXPECT_EQ(run.status, 0) << run.output;
  // Parsing without exceptions gives a discarded value on bad output, which equals no listing, so
  // the caller's comparison fails instead of the test throwing.
  return json::parse(run.output, nullptr, false);
}

TEST(KitSkills, TheKitListsTheSkillsTheEngineReads) {
  testing::TempDir dir;
  const fs::path repo = dir.path();
  const auto skill = [&](const std::string& root, const std::string& name, const std::string& text) {
    testing::write_file(repo / root / name / "SKILL.md", text);
  };
  skill(".agents/skills", "review",
        "---\nfire: match\ntriggers: [Review, \"Pull Request\", \"\"]\npointer: \"Read\\nthe review skill.\"\n---\n");
  // A byte order mark stands before the opening fence, and the pointer is a folded block of two
  // lines.
  skill(".agents/skills", "lens",
        "\xEF\xBB\xBF---\nfire: always\ninject: full\npointer: >-\n  one\n  two\n---\nbody\n");
  skill(".agents/skills", "broken",
        "---\n  fire: match\ntriggers:\n  - a\n\n  - b\npointer: \"open\nbad key: x\n---\n");
  skill(".agents/skills", "open", "---\nfire: match\n");
  skill(".agents/skills", "toml", "+++\nfire = 'match'\n+++\n");
  // The lone E9 byte is not valid UTF-8.
  skill(".agents/skills", "mojibake", "---\nfire: match\npointer: caf\xE9\n---\n");
  skill(".claude/skills", "review", "---\nfire: always\n---\n");
  skill(".claude/skills", "second", "---\nfire: match\ntriggers:\n  - 'Ünïcode'\n  - ΣΑΣ\n---\n");
  // Here SKILL.md is itself a folder, so the name exists but there is no text to read.
  fs::create_directories(repo / ".claude/skills/folder/SKILL.md");
  fs::create_directories(repo / ".claude/skills/empty");
  testing::write_file(repo / ".claude/skills/stray.md", "not a skill\n");

  const json native = native_listing(repo, std::nullopt);
  // Eight SKILL.md files are written under seven distinct names, `review` being in both roots.
  // Asserting the count first keeps two equally empty listings from passing as agreement.
  ASSERT_EQ(native["skills"].size(), 7u) << native.dump(2);
  EXPECT_EQ(kit_listing(repo, ""), native);
  EXPECT_EQ(kit_listing(repo, "--roots .claude/skills"),
            native_listing(repo, std::vector<std::string>{".claude/skills"}));
}

}  // namespace
}  // namespace morvik::engine::kit_skills
