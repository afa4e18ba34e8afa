// `morvik brain questions`, `brain plan` and `brain intent` driven from outside over fixture trees
// and compared with a golden file; and the questions grammar's edge cases in process.
// MORVIK_UPDATE_GOLDEN=1 rewrites the golden file from what the program answers.

#include "engine/core/inputs/resolve_inputs.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;
using morvik::testing::read_file;
using morvik::testing::TempDir;
using morvik::testing::write_file;

// Holds the single record D-1, so cites of D-1 and D-001 can resolve while D-2 and D-9 cannot.
constexpr std::string_view k_ledger =
    "# Decisions\n\n| ID | Decision | Rationale | Status |\n|---|---|---|---|\n\n### D-1 \u2014 Held\n\n"
    "- **Status:** locked \u2014 note\n- **Warrant:** **decided** \u2014 note\n- **Now held:** Held\n"
    "- **Recorded by:** Ana \u2014 **Standing:** Lead\n";

// Packs the grammar's edge cases into one document. Three questions come out: Q-3, q-03 with the
// same key, and Q-4 with an empty status. The status line before the first question belongs to
// nothing, the level-3 Q-9 and the fenced Q-8 open nothing, and "Question 5" closes Q-4, so the
// "answered" below it is ignored.
constexpr std::string_view k_questions =
    "\xEF\xBB\xBF\xEF\xBB\xBF# Open questions\n\n- **Status:** open\n\n## Q-3\n"
    "- **Status:** Answered \u2014 by the person\n- **At:** \u2014\n- **Blocks:** D-1, D-2 EQ-3\n"
    "- **Options:** A \u00b7 B \u00b7 \u2014\n- **Answer:** Postgres <!-- not this -->\n\n"
    "## q-03: Which store? ##\n**Status**: retired\n\n### Q-9 Why\n\n## Q-4 \u2014 Open one\n- **Status:**\n"
    "- **Asked by:** Ana\n\n```\n## Q-8 in a fence\n```\n\n## Question 5\n- **Status:** answered\n";

// The name is at once the fixture's directory, the map key and the label in the golden file, so it
// must be unique. The builder is a plain function pointer, which the lambdas convert to only as
// long as they capture nothing.
struct Case {
  std::string name;
  std::vector<std::string> args;
  void (*make)(const fs::path& repo);
};

// The least tree, from which every case starts. Used alone it stands for a brain with no
// questions, plan or intent folder.
void base(const fs::path& repo) {
  fs::create_directories(repo / ".git");
  fs::create_directories(repo / ".ai");
}

const std::vector<Case> k_cases = {
    {"questions-absent", {"brain", "questions"}, base},
    {"questions-open",
     {"brain", "questions"},
     [](const fs::path& repo) {
       base(repo);
       write_file(repo / ".ai" / "OPEN-QUESTIONS.md", k_questions);
     }},
    {"questions-all",
     {"brain", "questions", "--all"},
     [](const fs::path& repo) {
       base(repo);
       write_file(repo / ".ai" / "OPEN-QUESTIONS.md", k_questions);
     }},
    {"questions-not-utf8",
     {"brain", "questions"},
     [](const fs::path& repo) {
       base(repo);
       // The byte 0xFF occurs in no valid UTF-8 text, so this reaches the decoding failure and not
       // a grammar rule.
       write_file(repo / ".ai" / "OPEN-QUESTIONS.md", "## Q-1 \xff\n");
     }},
    {"questions-refused-root",
     {"brain", "questions"},
     [](const fs::path& repo) {
       base(repo);
       write_file(repo / "tools" / "brain" / "brain-kit.json", "{\"brainRoot\": [\"a\", \"b\"]}");
     }},
    {"plan-absent", {"brain", "plan"}, base},
    {"plan-citations",
     {"brain", "plan", "--project", "billing"},
     [](const fs::path& repo) {
       base(repo);
       write_file(repo / ".ai" / "DECISIONS-LEDGER.md", k_ledger);
       // Three items, counting the loose string, give five distinct cites: the number 7 is skipped
       // and the second "D-001" dropped. With project "billing", "a:b:D-1" is passed over as
       // another project's, which leaves "billing:D-9" and "D-2" without a record.
       write_file(repo / ".ai" / "orchestrator" / "plan.json",
                  "{\"zeta\": 1, \"items\": [{\"derivesFrom\": [\"D-001\", \"D-1\", \"billing:D-9\", \"a:b:D-1\", "
                  "7]}, \"loose\", {\"derivesFrom\": [\"D-2\", \"D-001\"]}]}");
     }},
    {"plan-no-items-no-project",
     {"brain", "plan"},
     [](const fs::path& repo) {
       base(repo);
       // Valid JSON without an items list is still a plan, with zero items and zero cites.
       write_file(repo / ".ai" / "orchestrator" / "plan.json", "{\"name\": \"p\"}");
     }},
    {"plan-duplicate-keys",
     {"brain", "plan"},
     [](const fs::path& repo) {
       base(repo);
       write_file(repo / ".ai" / "orchestrator" / "plan.json", "{\"items\": [], \"items\": []}");
     }},
    {"intent-absent", {"brain", "intent"}, base},
    {"intent-index-only",
     {"brain", "intent"},
     [](const fs::path& repo) {
       base(repo);
       // The index is not listed as a document itself, so this folder exists and yet yields none.
       write_file(repo / ".ai" / "intent" / "00_INDEX.md", "# Index\n");
     }},
    {"intent-folder",
     {"brain", "intent"},
     [](const fs::path& repo) {
       base(repo);
       const fs::path intent = repo / ".ai" / "intent";
       // 02_NOTES.md declares no class and takes WITNESS from its row here. 03_PLAN.md declares
       // its own, so its rows are never consulted.
       write_file(intent / "00_INDEX.md",
                  "# Index\n| 02 | [02_NOTES.md](02_NOTES.md) | WITNESS: the person's own document |\n"
                  "| 03 | `03_PLAN.md` | kept |\n| 03 | `03_PLAN.md` | WITNESS |\n");
       write_file(intent / "01_PROJECT.md",
                  "# Acme\n\n## What\nA shop.\n\n## Why\nPeople need it.\n### Why not\nstill why\n## what\nMore.\n");
       write_file(intent / "02_NOTES.md", "notes\r\nline two\r\n");
       write_file(intent / "03_PLAN.md", "Authority-Class: DERIVED (see below)\n# Plan\n");
       // Upper-case extension and no content: it is still listed, with one empty line.
       write_file(intent / "notes.MD", "");
       write_file(intent / "a.md.md", "a\nb");
       // 0xE9 opens a three-byte sequence in UTF-8, and a line break cannot continue it, so this
       // file becomes a finding.
       write_file(intent / "latin1.md", "caf\xe9\n");
       fs::create_directories(intent / "folder.md");
       // The link's target is never created; the link has to be skipped for being a link, before
       // any read is tried.
       fs::create_symlink(repo / "elsewhere.md", intent / "linked.md");
     }},
};

std::string run_case(const Case& c, const fs::path& dir) {
  const fs::path repo = dir / c.name;
  c.make(repo);
  std::string command = "'" + (morvik::testing::build_dir() / "engine" / "morvik").string() + "'";
  for (const std::string& a : c.args) command += " '" + a + "'";
  command += " --json";
  const auto run = morvik::testing::sh(command + " 2>/dev/null", repo);
  auto envelope = nlohmann::ordered_json::parse(run.output);
  // These three values vary by build, temporary directory and run time, so they are overwritten
  // before the comparison. ordered_json keeps the keys in the order the program printed them,
  // which makes that order part of the golden text.
  envelope["engine"] = "\u2026";
  envelope["repository"]["root"] = "\u2026";
  envelope["elapsedMs"] = 0;
  return "=== " + c.name + "\n--- exit " + std::to_string(run.status) + "\n" + envelope.dump(2) + "\n";
}

TEST(BrainInputs, AnswerTheFixtureTreesFromOutside) {
  TempDir dir;
  std::map<std::string, std::string> got;
  std::string actual;
  for (const Case& c : k_cases) {
    got[c.name] = run_case(c, dir.path());
    actual += got[c.name];
  }
  const fs::path golden = morvik::testing::source_dir() / "engine" / "core" / "inputs" / "testdata" / "inputs.golden";
  // The rewrite comes before the read, so an updating run compares against what it has just
  // written.
  if (std::getenv("MORVIK_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << actual;
  const std::string expected = read_file(golden);
  std::size_t seen = 0;
  for (std::size_t at = expected.find("=== "); at != std::string::npos; ++seen) {
    const std::size_t next = expected.find("\n=== ", at);
    // A part runs up to and including the line break before the next "=== " header, matching the
    // text run_case returns. A name known only to the golden file is compared with an empty string
    // and fails.
    const std::string part = expected.substr(at, next == std::string::npos ? std::string::npos : next + 1 - at);
    const std::string name = part.substr(4, part.find('\n') - 4);
    EXPECT_EQ(got.contains(name) ? got[name] : "", part) << name;
    at = next == std::string::npos ? next : next + 1;
  }
  // The loop visits only names in the golden file, so the count is what catches a case that was
  // added without updating it.
  EXPECT_EQ(seen, k_cases.size());
}

TEST(BrainInputs, QuestionHeadingsAndFieldsFollowTheGrammar) {
  const ParsedQuestions parsed = parse_open_questions(k_questions, ".ai/OPEN-QUESTIONS.md");
  ASSERT_EQ(parsed.questions.size(), 3u);
  const OpenQuestion& q3 = parsed.questions[0];
  EXPECT_EQ(q3.id, "Q-3");
  EXPECT_EQ(q3.question, "");
  EXPECT_EQ(q3.status, QuestionStatus::Answered);
  EXPECT_FALSE(q3.at);
  EXPECT_EQ(q3.blocks, (std::vector<std::string>{"D-1", "D-2", "EQ-3"}));
  EXPECT_EQ(q3.options, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(q3.answer, "Postgres");
  EXPECT_EQ(parsed.questions[1].id, "q-03");
  EXPECT_EQ(parsed.questions[1].id_key, "Q-3");
  EXPECT_EQ(parsed.questions[1].question, "Which store?");
  EXPECT_EQ(parsed.questions[1].status, QuestionStatus::Withdrawn);
  EXPECT_EQ(parsed.questions[2].question, "Open one");
  // Findings follow document order: the repeated id at the second heading, then the empty status
  // of Q-4.
  ASSERT_EQ(parsed.findings.size(), 2u);
  EXPECT_EQ(parsed.findings[0].code, "question-id-repeated");
  EXPECT_EQ(parsed.findings[1].message,
            "Q-4 says its status is \"\", which is not open, answered or withdrawn; it is read as open.");
}

TEST(BrainInputs, HeadingsAndSectionsAreReadAtTheirLevel) {
  EXPECT_EQ(markdown_heading_text("  ## Title ##  ", 2), "Title");
  EXPECT_EQ(markdown_heading_text("##", 2), "");
  EXPECT_FALSE(markdown_heading_text("### Deeper", 2));
  EXPECT_FALSE(markdown_heading_text("##Glued", 2));
  // Closing hashes need no space before them, so a title that really ends in "#" loses it.
  EXPECT_EQ(markdown_heading_text("# C#", 1), "C");
  // The second "WHAT" section joins the first despite its case, and the level-1 heading ends it,
  // leaving "three" out.
  EXPECT_EQ(markdown_section_text({"## What", "one", "## Why", "w", "## WHAT", "two", "# End", "three"}, "What"),
            "one\ntwo");
}

}  // namespace
}  // namespace morvik::engine
