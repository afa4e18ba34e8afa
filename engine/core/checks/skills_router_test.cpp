// The skills-router guard over small fixture repositories, run in process with its own command line.

#include "engine/core/checks/skills_router.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "engine/core/checks/skills_scan.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using morvik::testing::TempDir;
using morvik::testing::write_file;

// A fixed time handed to the guard, so that the outcome does not hang on the day the tests run.
constexpr const char* k_router_now = "2026-12-17T10:00:00.000Z";
const std::string k_nothing = "  NOTHING was checked \u2014 this is not a pass.";

// Only `skills` exists here, so of the roots named in the last row just `absent` is missing, once
// the spaces and the empty piece are dropped.
TEST(SkillsRouterGuard, RefusedCommandLinesAndMissingRootsCheckNothing) {
  TempDir dir;
  fs::create_directories(dir / "skills");
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> lines;
    std::uint32_t exit;
  };
  // The first row pins that help wins over an unknown flag and a stray path. The last two ask for
  // --json and still expect text: a refusal carries no report.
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
    const GuardRun run = check_skills_router(dir.path(), c.words, k_router_now);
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
  // An unknown flag is answered with the list of accepted ones, which comes from the guard's own
  // refusal wording.
  const GuardRun unknown = check_skills_router(dir.path(), {"--jsn"}, k_router_now);
  ASSERT_EQ(unknown.lines.size(), 2U);
  EXPECT_TRUE(unknown.lines[0].ends_with(" It takes --json, --roots, --repo-only, -h, --help.")) << unknown.lines[0];
}

// `front` is written as it stands before the heading, so it must bring its own fences and final
// line feed; an empty one makes a skill without front matter.
void skill(const fs::path& root, const std::string& name, const std::string& front) {
  write_file(root / name / "SKILL.md", front + "# " + name + "\n");
}

// Each row's fixture is built in a fresh repository and run twice, as a report and as plain text,
// and both runs must give the same exit.
TEST(SkillsRouterGuard, TheFiringContractOverFixtures) {
  struct Case {
    std::string_view label;
    void (*make)(const fs::path& repo);
    // The first word must be --json: the loop drops it for the plain run.
    std::vector<std::string> words;
    std::uint32_t exit;
    std::uint64_t found, enrolled;
    std::vector<std::string> findings;  // severity and name of each finding, in order
  };
  const std::initializer_list<Case> cases = {
      {"no skills at all", [](const fs::path& repo) { fs::create_directories(repo); }, {"--json"}, 0, 0, 0, {}},
      {"an empty named root",
       [](const fs::path& repo) { fs::create_directories(repo / "empty"); },
       {"--json", "--roots", "empty"},
       0,
       0,
       0,
       {}},
      {"a name in both default roots is read once; a skill without front matter owes nothing",
       [](const fs::path& repo) {
         // The copy under .agents is the one read: the one under .claude has another fire value
         // and no pointer, yet no finding is expected.
         skill(repo / ".agents" / "skills", "review", "---\nfire: always\npointer: Review with care.\n---\n");
         skill(repo / ".claude" / "skills", "review", "---\nfire: sometimes\n---\n");
         // Found but not enrolled, which makes the counts 2 and 1; the folder without a SKILL.md
         // and the loose file below add to neither.
         skill(repo / ".claude" / "skills", "notes", "");
         fs::create_directories(repo / ".claude" / "skills" / "no-skill-file");
         write_file(repo / ".claude" / "skills" / "loose.md", "not a skill folder\n");
       },
       {"--json"},
       0,
       2,
       1,
       {}},
      {"broken contracts",
       [](const fs::path& repo) {
         const fs::path root = repo / ".agents" / "skills";
         // A match skill needs triggers, and this one has none.
         skill(root, "a-match", "---\nfire: match\npointer: p\n---\n");
         // Two warnings and no error are expected, from triggers beside `fire: always` and a
         // pointer of 281 characters.
         skill(root, "b-long", "---\nfire: always\ntriggers: [x]\npointer: " + std::string(281, 'p') + "\n---\n");
         // The opening fence is never closed; the heading that follows does not end it.
         skill(root, "c-open", "---\nfire: always\n");
         skill(root, "d-case", "---\nfire: Always\n---\n");
       },
       {"--json"},
       1,
       4,
       3,
       {"blocking a-match", "blocking c-open", "blocking d-case", "attention b-long", "attention b-long"}},
      {"four always-lenses, two resident in full",
       [](const fs::path& repo) {
         // w and x get `inject: full`, y and z `compact`. The two findings are named (router)
         // because they concern the skills taken together, not one of them.
         for (const char* name : {"w", "x", "y", "z"})
           skill(repo / ".agents" / "skills", name,
                 std::string("---\nfire: always\npointer: p\ninject: ") + (name[0] < 'y' ? "full" : "compact") +
                     "\n---\n");
       },
       {"--json"},
       1,
       4,
       4,
       {"blocking (router)", "blocking (router)"}},
      {"a SKILL.md that is a folder",
       [](const fs::path& repo) { fs::create_directories(repo / ".agents" / "skills" / "odd" / "SKILL.md"); },
       {"--json"},
       2,
       0,
       0,
       {"attention odd"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path repo = dir / "repo";
    c.make(repo);
    const GuardRun run = check_skills_router(repo, c.words, k_router_now);
    EXPECT_EQ(run.exit, c.exit) << c.label;
    ASSERT_TRUE(run.report) << c.label;
    const Json& r = *run.report;
    EXPECT_EQ(r["scanned"], Json({{"unit", "skills"}, {"count", c.found}})) << c.label;
    EXPECT_EQ(r["enrolled"], c.enrolled) << c.label;
    std::vector<std::string> findings;
    for (const Json& f : r["findings"])
      findings.push_back(f["severity"].get<std::string>() + " " + f["name"].get<std::string>());
    EXPECT_EQ(findings, c.findings) << c.label;
    // The same words without --json. Only a blocking outcome prints its one line; clean and
    // attention show in the exit code alone.
    const GuardRun plain = check_skills_router(repo, std::vector(c.words.begin() + 1, c.words.end()), k_router_now);
    EXPECT_EQ(plain.exit, c.exit) << c.label;
    EXPECT_EQ(plain.lines.size(), c.exit == 1 ? 1U : 0U) << c.label;
  }
  // Four always skills without `inject`, and `m` with neither triggers nor pointer: three errors,
  // the last of them about the four taken together.
  TempDir dir;
  const fs::path root = dir / ".agents" / "skills";
  for (const char* name : {"w", "x", "y", "z"}) skill(root, name, "---\nfire: always\npointer: p\n---\n");
  skill(root, "m", "---\nfire: match\n---\n");
  EXPECT_EQ(check_skills_router(dir.path(), {}, k_router_now).lines,
            std::vector<std::string>{"check:skills-router FAILED \u2014 3 error(s), 0 warning(s) across 5 skill(s) (5 "
                                     "enrolled)."});
  const Json r = *check_skills_router(dir.path(), {"--json"}, k_router_now).report;
  EXPECT_EQ(r["findings"][2]["detail"],
            "4 skills are fire: always (max 3). Always-lenses are a per-turn tax on every message \u2014 only true "
            "thinking lenses qualify; everything domain/feature-specific must be fire: match: w, x, y, z");
  // Clears the broken skills, so that the finding at index 0 is about the folder named SKILL.md;
  // errors would come before it.
  fs::remove_all(root);
  fs::create_directories(dir / ".agents" / "skills" / "odd" / "SKILL.md");
  const Json odd = *check_skills_router(dir.path(), {"--json"}, k_router_now).report;
  EXPECT_EQ(odd["findings"][0]["rule"], "unreadable-file");
  EXPECT_EQ(odd["skipped"], 1);
  EXPECT_EQ(odd["coverageLost"], 1);
}

TEST(SkillFrontMatter, TheDeclaredSubsetOfYaml) {
  struct Case {
    std::string_view text;
    std::string_view state;
  };
  // `present` also holds for an empty block, a closing fence without a line feed, and text behind
  // repeated byte order marks. Longer or spaced dashes, `+++` and `===` are told apart as foreign
  // fences, while two characters are too few and count as no front matter.
  for (const Case& c : std::initializer_list<Case>{{"---\n---\n", "present"},
                                                   {"\xEF\xBB\xBF\xEF\xBB\xBF---\n---", "present"},
                                                   {"---\nfire: x\n", "unterminated"},
                                                   {"----\n", "foreign-fence"},
                                                   {"- - -\n", "foreign-fence"},
                                                   {"+++\n", "foreign-fence"},
                                                   {"===\n", "foreign-fence"},
                                                   {"==\n", "absent"},
                                                   {"--\n", "absent"},
                                                   {"# plain\n", "absent"}})
    EXPECT_EQ(read_frontmatter(c.text).state, c.state) << c.text;

  // Problems number the lines from the one after the opening fence: `fire` is 1, `key twice` 6,
  // the indented `fire: no` 7 and `- b` 11. The indented line is reported, not read as a field.
  const FrontmatterReading r = read_frontmatter(
      "---\nfire: match\ntriggers: [Deploy, \"Ship It\", \"\"]\npointer: |\n  one\n  two\nkey twice: x\n  fire: no\n"
      "list:\n  - a\n\n  - b\ndq: \"a\\nb\"\nsq: 'a\\nb'\nesc: \"a\\\\nb\"\nopen: [a, b\nquote: \"open\n"
      "dup: 1\ndup: 2\n---\n");
  // Triggers are lower-cased, quoted ones lose their quotes, and the empty third one is dropped.
  EXPECT_EQ(listed_triggers(r.lists), (std::vector<std::string>{"deploy", "ship it"}));
  EXPECT_EQ(r.fields.at("pointer"), "one\ntwo");
  EXPECT_EQ(r.lists.at("list"), std::vector<std::string>{"a"});
  // Double quotes turn a backslash and n into a line feed; single quotes, on the next line, keep
  // both characters.
  EXPECT_EQ(r.fields.at("dq"), "a\nb");
  EXPECT_EQ(r.fields.at("sq"), "a\\nb");
  EXPECT_EQ(r.fields.at("esc"), "a\\\nb");
  // A repeated key keeps its last value and adds nothing to the six problems counted below.
  EXPECT_EQ(r.fields.at("dup"), "2");
  EXPECT_FALSE(r.lists.contains("open"));
  EXPECT_FALSE(r.fields.contains("quote"));
  ASSERT_EQ(r.problems.size(), 6U);
  // Values quoted in a problem are made inert for output, so the bar shows in its full-width form.
  EXPECT_EQ(r.problems[0],
            "`pointer` is written as a block scalar (`\uFF5C`), which spans lines. Every field this product reads is a "
            "single line; put the value on the `pointer:` line itself.");
  EXPECT_TRUE(r.problems[1].starts_with("line 6 of the frontmatter is not `key: value`")) << r.problems[1];
  EXPECT_TRUE(r.problems[2].starts_with("line 7 of the frontmatter")) << r.problems[2];
  EXPECT_TRUE(r.problems[3].starts_with("line 11 of the frontmatter")) << r.problems[3];
  EXPECT_EQ(r.problems[4],
            "`open` opens a `[` list that does not close on the same line. A list is written on one "
            "line, or as indented `- item` lines under the key.");
  EXPECT_EQ(r.problems[5], "`quote` opens a quoted value whose closing quote is not on the same line.");
  // `>-` joins the lines with a space, where `|` above kept the line feed.
  EXPECT_EQ(read_frontmatter("---\np: >-\n  a\n  b\n---\n").fields.at("p"), "a b");
}

// Entries of the stamp's consent list and what each becomes.
TEST(SkillConsent, EntriesAreHonouredRefusedOrEnded) {
  // The required fields other than `id`, written after it inside an entry; together with an `id`
  // they make an entry that is allowed.
  const std::string complete =
      R"("source": "packs", "purpose": "shared review skills", "by": "Ana", "standing": "Head of Platform",
         "trust": "external-reviewed")";
  struct Case {
    std::string stamp;
    std::vector<std::string> outcome;  // "allowed id", "refused id: start of reason", "expired id until"
  };
  // Consent whose last day is the day of `now` still holds, and consent that ended the day before
  // has expired.
  const std::string now = "2026-12-17T10:00:00.000Z";
  // Nothing is refused when the list is absent or null. Entries without a usable id are named by
  // position, counted from 1. Undeclared keys are listed in sorted order, and two wrong types
  // share one refusal. Ids are compared trimmed, and two entries for `a` leave neither allowed.
  // The trust row cuts the shared fields just before `trust` to put in a value that differs by
  // letter case. Asking for content with `loadContent: true` also takes `metadataOnly: false`.
  for (const Case& c : std::initializer_list<Case>{
           {"{}", {}},
           {R"({"externalSkills": null})", {}},
           {R"({"externalSkills": {}})",
            {"refused (whole list): \"externalSkills\" in tools/brain/brain-kit.json is "}},
           {"{",
            {"refused (the consent record itself): tools/brain/brain-kit.json is present and could not be read "
             "as consent (its text is not valid JSON)"}},
           {R"({"externalSkills": [3, null, []]})",
            {"refused entry 1: not an object", "refused entry 2: not an object", "refused entry 3: not an object"}},
           {R"({"externalSkills": [{"id": "a", )" + complete + R"(, "zeta": 1, "alpha": 2}]})",
            {"refused a: it declares \"alpha\", \"zeta\", which"}},
           {R"({"externalSkills": [{"id": "a", )" + complete + R"(, "loadContent": "true", "until": null}]})",
            {"refused a: \"loadContent\" is a string where this product reads a boolean (true to copy the skill's "
             "body into model context; false (the default) not to); \"until\" is a null where"}},
           {R"({"externalSkills": [{"source": "x", "purpose": "p", "by": "   ", "standing": "s", "trust": "t"}]})",
            {"refused entry 1: missing id, by."}},
           {R"({"externalSkills": [{"id": "  a  ", )" + complete + R"(}, {"id": "a", )" + complete + R"(}]})",
            {"refused a: consented 2 times;"}},
           {R"({"externalSkills": [{"id": "a", )" + complete.substr(0, complete.find(R"("trust")")) +
                R"("trust": "External-Reviewed"}]})",
            {"refused a: trust \"External-Reviewed\" is not one of: external-reviewed, external-unreviewed."}},
           {R"({"externalSkills": [{"id": "a", )" + complete + R"(, "until": "tomorrow"}]})",
            {"refused a: until \"tomorrow\" is not a date"}},
           {R"({"externalSkills": [{"id": "a", )" + complete + R"(, "until": "2026-12-17"}]})", {"allowed a"}},
           {R"({"externalSkills": [{"id": "a", )" + complete + R"(, "until": "2026-12-16"}]})",
            {"expired a 2026-12-16"}},
           {R"({"externalSkills": [{"id": "a", )" + complete + R"(, "loadContent": true}]})",
            {"refused a: it asks for the skill's CONTENT"}},
           {R"({"externalSkills": [{"id": "a", )" + complete + R"(, "loadContent": true, "metadataOnly": false}]})",
            {"allowed a"}},
       }) {
    TempDir dir;
    write_file(dir / "tools" / "brain" / "brain-kit.json", c.stamp);
    const ExternalSkillConsent consent = external_skill_consent(dir.path(), now);
    std::vector<std::string> got;
    // Gathered by outcome, allowed first, then refused, then expired, not in the order of the
    // entries.
    for (const ConsentGrant& g : consent.allowed) got.push_back("allowed " + g.id);
    for (const ConsentRefusal& r : consent.refused) got.push_back("refused " + r.id + ": " + r.reason);
    for (const ConsentExpiry& e : consent.expired) got.push_back("expired " + e.id + " " + e.until);
    // Must stop the test on a mismatch, because the loop below indexes both lists by the same
    // number.
    ASSERT_EQ(got.size(), c.outcome.size()) << c.stamp;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(got[i].starts_with(c.outcome[i])) << got[i];
  }
}

TEST(SkillConsent, ConsentedSourcesAreReadAndReportedUnlessRepositoryOnly) {
  TempDir dir;
  const fs::path repo = dir / "repo";
  skill(dir / "packs", "shared", "---\nfire: match\npointer: p\n---\n");
  fs::create_directories(dir / "home");
  // The pack can now be reached under two names, its own and this link, which lets the test see
  // whether it is read twice.
  fs::create_directory_symlink(dir / "packs", dir / "home" / "linked");
  const std::string entry = R"("purpose": "p", "by": "Ana", "standing": "s", "trust": "external-reviewed")";
  // Sources are relative to the repository. `gone` names nothing, and `linked` leads through the
  // link to the same folder as `pack`.
  write_file(repo / "tools" / "brain" / "brain-kit.json",
             R"({"externalSkills": [{"id": "pack", "source": "../packs", )" + entry +
                 R"(}, {"id": "gone", "source": "../nowhere", )" + entry +
                 R"(}, {"id": "linked", "source": "../home/linked", )" + entry + R"(}]})");
  const std::vector<ExternalSkillRoot> roots = consented_external_roots(repo, repo, "2026-12-17T10:00:00.000Z", "");
  ASSERT_EQ(roots.size(), 3U);
  EXPECT_TRUE(roots[2].escapes);
  EXPECT_TRUE(roots[0].resolvable);
  EXPECT_FALSE(roots[1].resolvable);
  // With nothing to resolve, the real path falls back to the named one.
  EXPECT_EQ(roots[1].real_path, roots[1].path);

  const Json r = *check_skills_router(repo, {"--json"}, k_router_now).report;
  std::vector<std::string> findings;
  for (const Json& f : r["findings"])
    findings.push_back(f["severity"].get<std::string>() + " " + f["name"].get<std::string>());
  // The consented pack is read once: its match skill lacks triggers; the source that does not resolve is
  // an error, the one that resolves elsewhere a warning.
  EXPECT_EQ(findings, (std::vector<std::string>{"blocking shared", "blocking (consent)", "attention (consent)"}));
  // `shared` counts once although two consented sources lead to it.
  EXPECT_EQ(r["scanned"]["count"], 1);
  // --repo-only leaves the consented sources out altogether: neither their skills nor the findings
  // about the consent entries appear.
  const Json only = *check_skills_router(repo, {"--json", "--repo-only"}, k_router_now).report;
  EXPECT_EQ(only["findings"], Json::array());
  EXPECT_EQ(only["scanned"]["count"], 0);
}

}  // namespace
}  // namespace morvik::engine
