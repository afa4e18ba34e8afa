// The kit's own guard scripts held to the native guards: on the same fixture repositories and the
// same argument words, `node tools/brain/check-….mjs` prints the JSON result the native guard
// composes (or, without --json, its lines) and exits with the same code.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "engine/core/checks/derivation_corpus.hpp"
#include "engine/core/checks/install_integrity.hpp"
#include "engine/core/checks/no_versioning_check.hpp"
#include "engine/core/checks/references_check.hpp"
#include "engine/core/checks/scan_walk.hpp"
#include "engine/core/checks/script_comments.hpp"
#include "engine/core/checks/skills_router.hpp"
#include "engine/core/checks/structure_check.hpp"
#include "engine/core/checks/surface_scan.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::engine::kit_guard_parity {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Files = std::map<std::string, std::string>;

// Handed to the native skills guard as the present moment. The kit's process is not given it, so
// the end dates in the fixtures lie far to either side, 2020-01-01 and 2999-01-01, where the exact
// clock makes no difference.
constexpr const char* k_now = "2026-12-19T12:00:00.000Z";

// Wraps a word in single quotes for the shell. Nothing is special between them except the quote
// itself, which is written by closing, escaping and reopening: it's becomes 'it'\''s'. An empty
// word becomes '' and so still reaches the program as an argument.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Pairs a kit script's file name with the engine's function for the same guard, behind one
// signature, so the tests can call any guard by its script name.
struct GuardRow {
  const char* script;
  std::function<GuardRun(const fs::path&, const std::vector<std::string>&)> native;
};

const std::vector<GuardRow>& guards() {
  // A guard added here takes part in the fixture test at once, because that test goes through
  // these rows. The wrappers exist because the native functions do not share one signature: the
  // skills guard also takes the time.
  static const std::vector<GuardRow> rows = {
      {"check-structure.mjs",
       [](const fs::path& repo, const std::vector<std::string>& words) { return run_structure_guard(repo, words); }},
      {"check-skills-router.mjs",
       [](const fs::path& repo, const std::vector<std::string>& words) {
         return check_skills_router(repo, words, k_now);
       }},
      {"check-references.mjs",
       [](const fs::path& repo, const std::vector<std::string>& words) { return check_references(repo, words); }},
      {"check-no-versioning.mjs",
       [](const fs::path& repo, const std::vector<std::string>& words) { return check_no_versioning(repo, words); }},
  };
  return rows;
}

// A kit guard's printed answer in the same shape as the native one: its JSON result, or its lines.
GuardRun answer_of(const std::string& output, int exit) {
  // The exit code is converted to the unsigned type the native result uses, so that the two
  // compare without a sign mismatch.
  GuardRun answer{.exit = static_cast<std::uint32_t>(exit)};
  // Parses without throwing. Only an object counts as a report: a printed line that happens to be
  // valid JSON, such as a bare number, is kept as a line.
  json parsed = json::parse(output, nullptr, false);
  if (!parsed.is_discarded() && parsed.is_object()) {
    answer.report = std::move(parsed);
  } else {
    std::string text = output;
    if (text.ends_with('\n')) text.pop_back();
    // Splits what is left after one final line feed was dropped. Empty lines are kept: "a\n\nb\n"
    // gives "a", "" and "b". Output of a single line feed gives one empty line, while no output
    // gives none, which is why the original output is asked about and not the shortened text. At
    // the last line lf is the text's size, so start passes the end and the loop stops.
    for (std::size_t start = 0; !output.empty() && start <= text.size();) {
      const std::size_t lf = std::min(text.find('\n', start), text.size());
      answer.lines.push_back(text.substr(start, lf - start));
      start = lf + 1;
    }
  }
  return answer;
}

fs::path guard_script(const char* script) { return testing::source_dir() / "kit" / "tools" / "brain" / script; }

// The kit guard's answer, run as its own node process in `repo`.
GuardRun kit_answer(const char* script, const fs::path& repo, const std::vector<std::string>& words) {
  // The guard finds the repository from the working folder, so the command is run in `repo`.
  // Standard error is dropped and takes no part in the comparison.
  std::string command = "node " + quoted(guard_script(script).string());
  for (const std::string& word : words) command += " " + quoted(word);
  const auto run = testing::sh(command + " 2>/dev/null", repo);
  return answer_of(run.output, run.status);
}

// One command line for kit_answers: the script's file name and the words after it, without the
// program name.
struct GuardCall {
  const char* script;
  std::vector<std::string> words;
};

// The kit guards' answers to many command lines in `repo` from one node process: each guard script
// is evaluated afresh as the program node was started with, with its own argument words, and the
// bytes it printed and the exit code it set are its answer.
std::vector<GuardRun> kit_answers(const fs::path& repo, const std::vector<GuardCall>& calls) {
  // Each call is handed over as a pair, the script's full path and the list of its words. The
  // answers come back in the same order and are matched by position.
  json given = json::array();
  for (const GuardCall& call : calls) given.push_back({guard_script(call.script).string(), call.words});
  // A module is evaluated once per URL, so the `?call=` number makes each import run the guard
  // again; modules the guard itself imports by plain paths are loaded once and shared by the
  // calls. The argument list is parsed before the loop first replaces process.argv. Output is
  // caught as bytes and passed on as hex, so text that is not valid UTF-8 survives the JSON. A
  // guard that throws counts as exit 1, as node itself exits on an uncaught error.
  const std::string runner =
      "import { pathToFileURL } from 'node:url';\n"
      "const answers = [];\n"
      "const write = process.stdout.write;\n"
      "for (const [i, [script, words]] of JSON.parse(process.argv[1]).entries()) {\n"
      "  const out = [];\n"
      "  process.argv = [process.execPath, script, ...words];\n"
      "  process.exitCode = undefined;\n"
      "  process.stdout.write = (chunk) => { out.push(Buffer.from(chunk)); return true; };\n"
      "  let exit;\n"
      "  try { await import(pathToFileURL(script).href + '?call=' + i); } catch { exit = 1; }\n"
      "  process.stdout.write = write;\n"
      "  answers.push({ out: Buffer.concat(out).toString('hex'), exit: exit ?? process.exitCode ?? 0 });\n"
      "}\n"
      "process.exitCode = 0;\n"
      "write.call(process.stdout, JSON.stringify(answers));\n";
  const auto run =
      testing::sh("node --input-type=module -e " + quoted(runner) + " " + quoted(given.dump()) + " 2>/dev/null", repo);
  std::vector<GuardRun> answers;
  const json got = json::parse(run.output, nullptr, false);
  // A guard that ended the process outright, or a runner that failed, leaves no complete list. The
  // result is then empty, so callers must compare its size with the number of calls before
  // indexing into it.
  if (run.status != 0 || !got.is_array() || got.size() != calls.size()) {
    ADD_FAILURE() << "the guards' runner failed (" << run.status << "): " << run.output;
    return answers;
  }
  for (const json& one : got) {
    const std::string hex = one["out"].get<std::string>();
    std::string out;
    // Two hex digits make one byte, so "c3a9" becomes the two bytes C3 and A9.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
      out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    answers.push_back(answer_of(out, one["exit"].get<int>()));
  }
  return answers;
}

// Runs the engine's side of a call by looking the script up in guards(). The names are compared as
// text, not as pointers. A name without a row would give a default result, so a new script needs
// its row first.
GuardRun native_answer(const char* script, const fs::path& repo, const std::vector<std::string>& words) {
  for (const GuardRow& g : guards())
    if (std::string_view(g.script) == script) return g.native(repo, words);
  return GuardRun{};
}

// The native lines as the kit prints them: one after another, each ended by a line feed, so a
// line that holds line feeds of its own reads as several.
std::vector<std::string> printed(const std::vector<std::string>& lines) {
  // Joining and splitting again puts the native lines into the form answer_of gives the kit's:
  // {"a\nb", "c"} becomes "a", "b" and "c". A list holding one empty line stays one empty line,
  // and an empty list stays empty.
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  std::vector<std::string> out;
  if (text.empty()) return out;
  text.pop_back();
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t lf = std::min(text.find('\n', start), text.size());
    out.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
  return out;
}

// Compares the exit code, whether there is a JSON report at all, the report and the lines. The
// label, script and words go into the trace, since one test makes many such comparisons.
void expect_alike(const GuardRun& kit, const GuardRun& native, const char* script,
                  const std::vector<std::string>& words, const std::string& label) {
  std::string shown;
  for (const std::string& w : words) shown += " " + w;
  SCOPED_TRACE(label + ": " + script + shown);
  EXPECT_EQ(kit.exit, native.exit);
  // Fatal, and so leaves this function: past it both sides have a report or neither has, which is
  // what makes it right to test only the native one before reading both. The kit's report is
  // printed when the kit alone has one.
  ASSERT_EQ(kit.report.has_value(), native.report.has_value()) << (kit.report ? kit.report->dump() : "");
  if (native.report) {
    EXPECT_EQ(*kit.report, *native.report);
  }
  EXPECT_EQ(kit.lines, printed(native.lines));
}

// The slower path, one node process for each call. The tests use it for a selection, to show that
// the shared runner did not change the answers.
void expect_same(const char* script, const fs::path& repo, const std::vector<std::string>& words,
                 const std::string& label) {
  expect_alike(kit_answer(script, repo, words), native_answer(script, repo, words), script, words, label);
}

// The front matter must end in its own line feed, or the closing fence would join its last line:
// skill("fire: always\n") gives a well-formed file.
std::string skill(std::string_view front) { return "---\n" + std::string(front) + "---\nThe skill's body.\n"; }

// The fixture repositories the guards are compared on, each written into a fresh git folder.
const std::map<std::string, Files>& fixtures() {
  // Built once and shared, keyed by a label that failures show. The tests look for "skills",
  // "references" and "brain" by name to add links and special files, which a map of texts cannot
  // express, so renaming one of these drops those additions silently. Binary contents are given
  // with an explicit length, 11 here, because they hold zero bytes at which a plain literal would
  // end.
  static const std::map<std::string, Files> all = {
      {"empty", {}},
      {"skills",
       {
           {".agents/skills/alpha/SKILL.md",
            skill("fire: match\npointer: use alpha\ntriggers: [Alpha, \"BETA\", '']\n")},
           {".agents/skills/always-1/SKILL.md", skill("fire: always\npointer: one\ninject: full\n")},
           {".agents/skills/always-2/SKILL.md", skill("fire: always\npointer: two\ninject: full\ntriggers:\n  - x\n")},
           {".agents/skills/always-3/SKILL.md", skill("fire: always\npointer: three\n")},
           {".agents/skills/always-4/SKILL.md", skill("fire: \"always\"\npointer: 'four'\n")},
           {".agents/skills/block/SKILL.md", skill("fire: match\npointer: |\n  two\n  lines\ntriggers: [a]\n")},
           {".agents/skills/fence/SKILL.md", "+++\nfire = \"match\"\n+++\n"},
           {".agents/skills/long/SKILL.md",
            skill("fire: match\ntriggers: [z]\npointer: " + std::string(300, 'p') + "\n")},
           {".agents/skills/mojibake/SKILL.md", "---\nfire: match\npointer: caf\xe9\ntriggers: [c]\n---\n"},
           {".agents/skills/noclose/SKILL.md", "\xEF\xBB\xBF---\nfire: match\n"},
           {".agents/skills/odd/SKILL.md",
            skill("# a comment\nfire: sometimes\n9key: x\nlist: [a, b\nquote: \"open\n<b>weird</b> line\n")},
           {".agents/skills/nomatch/SKILL.md", skill("fire: match\npointer: never\n")},
           {".agents/skills/plain/SKILL.md", "No front matter at all.\n"},
           {".agents/skills/SKILL-less/notes.md", "nothing here\n"},
           {".claude/skills/alpha/SKILL.md", skill("fire: always\n")},
           {".claude/skills/beta/SKILL.md", skill("fire: match\npointer: b\ntriggers:\n  - One\n  - \"Two\"\n")},
       }},
      {"consent",
       {
           {".agents/skills/a/SKILL.md", skill("fire: match\npointer: a\ntriggers: [a]\n")},
           {"shared/skills/ext/SKILL.md", skill("fire: match\npointer: ext\ntriggers: [e]\n")},
           {"tools/brain/brain-kit.json", R"({"externalSkills": [
              7,
              {"id": "extra", "source": "x", "purpose": "p", "by": "b", "standing": "s", "trust": "external-reviewed", "colour": "red"},
              {"id": "typed", "source": 3, "purpose": "p", "by": "b", "standing": "s", "trust": "external-reviewed", "metadataOnly": "yes"},
              {"id": "thin", "source": "x"},
              {"id": "twice", "source": "x", "purpose": "p", "by": "b", "standing": "s", "trust": "external-reviewed"},
              {"id": "twice", "source": "y", "purpose": "p", "by": "b", "standing": "s", "trust": "external-reviewed"},
              {"id": "trusty", "source": "x", "purpose": "p", "by": "b", "standing": "s", "trust": "internal"},
              {"id": "soon", "source": "x", "purpose": "p", "by": "b", "standing": "s", "trust": "external-reviewed", "until": "soon"},
              {"id": "over", "source": "x", "purpose": "p", "by": "b", "standing": "s", "trust": "external-reviewed", "until": "2020-01-01"},
              {"id": "both", "source": "x", "purpose": "p", "by": "b", "standing": "s", "trust": "external-reviewed", "loadContent": true},
              {"id": "nowhere", "source": "gone/away", "purpose": "p", "by": "b", "standing": "s", "trust": "external-unreviewed"},
              {"id": "shared", "source": "shared/skills", "purpose": "p", "by": "b", "standing": "s", "trust": "external-reviewed", "until": "2999-01-01"}
           ]})"},
       }},
      {"brain",
       {
           {".ai/00_NAVIGATION.md", "# Navigation\n**Authority-Class:** CANONICAL\n"},
           {".ai/PROJECT-BRAIN.md",
            "# Brain\nAuthority-Class: canonical\nLayer: L0 \u2014 the laws\nStanding: in  force\n"},
           {".ai/current-reality.md", "# Misnamed\n"},
           {".ai/DECISIONS-LEDGER.md", "# Decisions\n**Authority-Class:** CANONICAL \u2014 not a WITNESS\n"},
           {".ai/EXECUTION-QUEUE.md", "**Authority-Class**: &#87;ITNESS\nLayer: L9\nStanding: Ratified2\n"},
           {".ai/notes.md", "Authority-Class: CANONICAL\nAuthority-Class: DERIVED\nLayer: ---\nStanding: Someday\n"},
           {".ai/same.md", "Authority-Class: PROPOSED\nAuthority-Class: proposed\nLayer: L1\nLayer: l1 again\n"},
           {".ai/odd.json", "{\"Authority-Class\": \"x\"}\n"},
           {".ai/hidden.md",
            "Authority-Class: __DERIVED__ <!-- structure:allow-line -->\nStanding: Research   candidate\n"},
           {".ai/\uff23anon.md", "Authority-Class: \uff23\uff21\uff2e\uff2f\uff2e\uff29\uff23\uff21\uff2c\n"},
           // Beyond the basic plane: before U+FF23 in UTF-16 order, after it in UTF-8's.
           {".ai/\U0001F600.md", "Layer: L9\n"},
           {".ai/runon.md", "Authority-Class: CANONICAL WITNESS\n"},
           {".ai/binary.md", std::string("\x89PNG\r\n\x1a\n\0\0\xff", 11)},
           {".ai/01_first/README.md", "# First\n"},
           {".ai/01_second/00_INDEX.md", "Authority-Class: WITNESS\n"},
           {".ai/001-third.md", "# Third\n"},
           {".ai/domains/a.md", "# Without an index\n"},
           {".ai/domains/deep/00_OVERVIEW.md", "Standing: Contested\nStanding: Withdrawn\n"},
           {".ai/.cache/x.md", "# dot\n"},
           {".ai/node_modules/x.md", "# excluded\n"},
           {".ai/.hidden/y.md", "# dot\n"},
           {"outside/z.md", "# outside\n"},
       }},
      {"no-entry-point", {{".ai/PROJECT-BRAIN.md", "# Brain\n"}, {".ai/sub/x.md", "x\n"}}},
      {"declared-root",
       {{"tools/brain/brain-kit.json", R"({"brainRoot": "./docs//brain/"})"}, {"docs/brain/00_INDEX.md", "# Index\n"}}},
      {"root-absolute", {{"tools/brain/brain-kit.json", R"({"brainRoot": "/etc"})"}}},
      {"root-beside-a-real-brain",
       {{"tools/brain/brain-kit.json", R"({"brainRoot": "brain"})"},
        {".ai/00_NAVIGATION.md", "# Navigation\n"},
        {".ai/PROJECT-BRAIN.md", "# Brain\n"}}},
      {"root-beside-a-second-brain",
       {{"tools/brain/brain-kit.json", R"({"brainRoot": "brain"})"},
        {"brain/00_NAVIGATION.md", "# Navigation\n"},
        {"brain/PROJECT-BRAIN.md", "# Brain\n"},
        {"docs/00_NAVIGATION.md", "# Navigation\n"},
        {"docs/PROJECT-BRAIN.md", "# Brain\n"}}},
      {"root-escapes", {{"tools/brain/brain-kit.json", R"({"brainRoot": "../elsewhere"})"}}},
      {"root-empty", {{"tools/brain/brain-kit.json", R"({"brainRoot": " \t"})"}}},
      {"root-list", {{"tools/brain/brain-kit.json", R"({"brainRoot": [".ai", "docs"]})"}}},
      {"root-number", {{"tools/brain/brain-kit.json", R"({"brainRoot": 7})"}}},
      {"references",
       {
           {"tools/brain/reference-anchors.json",
            R"({"roots": [".ai", "docs", "AGENTS.md"], "ignore": ["skip"], "anchors": [
              {"id": "navigation", "canonical": ".ai/00_NAVIGATION.md"},
              {"id": "plan", "canonical": ".ai/PLAN.md", "aliases": [{"token": "ROADMAP.md", "status": "dead"},
                 {"token": "old-plan.md", "status": "transitional", "note": "until the move lands"}],
               "frozen": ["docs/history/**"]},
              {"id": "gone", "canonical": ".ai/GONE.md"},
              {"id": "ledger", "canonical": ".ai/DECISIONS-LEDGER.md", "aliases": [{"token": "LEDGER.md", "status": "dead"}]}
           ]})"},
           {".ai/00_NAVIGATION.md",
            "Read .ai/PLAN.md first, then the ROADMAP.md notes.\nSee old-plan.md and roadmap.MD.\n"},
           {".ai/PLAN.md",
            "# Plan\nThe long-\nROADMAP.md line wraps.\n<!-- refs:allow-line --> ROADMAP.md\nLEDGER.md is the "
            "record\n"},
           {".ai/DECISIONS-LEDGER.md", "# Decisions\n"},
           {"docs/history/2020.md", "We once kept ROADMAP.md.\n"},
           {"docs/notes.md", "See `./.ai/plan.md` and [x](docs/%52OADMAP.md) and \u0420OADMAP.md.\n"},
           {"docs/ROADMAP.md", "An old copy.\n"},
           {"docs/old-plan.md/x.txt", "a file under a folder named by an old name\n"},
           {"docs/picture.png", std::string("\x89PNG\r\n\x1a\n\0\0\0", 11)},
           {"docs/latin1.md", "caf\xe9\n"},
           {"docs/skip/ROADMAP.md", "skipped\n"},
           {"AGENTS.md", "Agents start at .ai/00_NAVIGATION.md.\n"},
       }},
      {"references-scoped",
       {{"tools/brain/reference-anchors.json",
         R"({"roots": ["."], "scanExts": [".md"], "scanNames": ["Makefile"], "anchors": [{"id": "a", "canonical": "A.md"}]})"},
        {"A.md", "# A\n"},
        {"b.txt", "A.md\n"},
        {"Makefile", "A.md\n"},
        {"c", "A.md\n"},
        {"d.TXT", "x\n"}}},
      {"references-overlapping-roots",
       {{"tools/brain/reference-anchors.json",
         R"({"roots": [".ai", "."], "anchors": [{"id": "plan", "canonical": ".ai/PLAN.md",
             "aliases": [{"token": "ROADMAP.md", "status": "dead"}]}]})"},
        {".ai/PLAN.md", "# Plan\nSee ROADMAP.md and .ai/PLAN.md.\n"}}},
      {"references-frozen-refused",
       {{"tools/brain/reference-anchors.json",
         R"({"roots": ["."], "anchors": [{"id": "plan", "canonical": "PLAN.md", "frozen": ["?notes.md"],
             "aliases": [{"token": "ROADMAP.md", "status": "dead"}]}]})"},
        {"notes.md", "See ROADMAP.md.\n"}}},
      {"registry-refused",
       {{"tools/brain/reference-anchors.json",
         R"({"anchors": [{"id": "a", "canonical": "A.md", "aliases": [{"token": "B.md", "status": "retired"}]}]})"}}},
      {"registry-undeclared", {{"tools/brain/reference-anchors.json", R"({"anchors": [], "colour": "red"})"}}},
      {"registry-null", {{"tools/brain/reference-anchors.json", "null"}}},
      {"registry-duplicate-keys", {{"tools/brain/reference-anchors.json", R"({"anchors": [], "anchors": []})"}}},
      {"registry-alias-is-canonical",
       {{"tools/brain/reference-anchors.json",
         R"({"anchors": [{"id": "a", "canonical": ".ai/A.md"}, {"id": "b", "canonical": "b.md", "aliases": [{"token": "a.MD", "status": "dead"}]}]})"}}},
      {"registry-spine-renamed",
       {{"tools/brain/reference-anchors.json",
         R"({"anchors": [{"id": "n", "canonical": ".ai/00_NAVIGATION.md", "aliases": [{"token": "START.md", "status": "dead"}]}]})"},
        {".ai/00_NAVIGATION.md", "# N\n"}}},
      {"versioned",
       {
           {"tools/brain/brain-kit.json",
            R"({"legitimateNames": [{"name": "V8", "reason": "the engine"}, {"name": "bad name", "reason": "x"},
              {"name": "K2"}, 7, {"name": 3, "reason": "r"}, {"reason": "no name"}]})"},
           {".ai/PLAN.md",
            "# Plan\nWe run on node v20 and TLSv1.3 over /api/v2/users.\nThe plan-v2 and PLAN_FINAL ver 3 draft.\n"
            "V8 is declared; mark-2 is not. Rev 4 and vII and Ⅴ2.\n<!-- no-versioning:allow-line --> plan v3\n"
            "<!-- no-versioning:allowed --> x\nSee https://example.com/v2/x and docs/v3.\n"},
           {".ai/PLAN-v2.md", "# Plan two\n"},
           {".ai/PLAN2.md", "# Plan again\n"},
           {".ai/old.md", "Standing: Superseded\n"},
           {".ai/old-2.md", "# old\n"},
           {".ai/frozen.md", "<!-- no-versioning:allow -- historical -->\nplan v9\n"},
           {".ai/notes_v3/x.yml", "name: thing v2\n"},
           {".ai/script.sh", "echo v2\n"},
           {".ai/Makefile", "v2\n"},
           {".ai/\uff30lan-v4.md", "x\n"},
           {".ai/latin1.json", "caf\xe9 v2\n"},
       }},
      // Several successor chains in one folder, whose names sort otherwise than the walk gives them:
      // a base with many successors, successors with two bases (names alike but for their case or
      // extension), a successor of a successor, near-misses that share a base's first letters, a
      // side that opts out by its file marker or its folder's index, and one that is Superseded.
      {"versioned-chains",
       {
           {".ai/plans/plan.md", "# Plan\n"},
           {".ai/plans/Plan.txt", "the plan, as text\n"},
           {".ai/plans/plan-v2.md", "# Plan, again\n"},
           {".ai/plans/plan-v2-1.md", "# Plan, once more\n"},
           {".ai/plans/plan-v3.md", "<!-- no-versioning:allow -- kept as it was -->\n# Plan three\n"},
           {".ai/plans/plan2.md", "# Plan 2\n"},
           {".ai/plans/PLAN-II.md", "# Plan II\n"},
           {".ai/plans/plan-2026-03-04.md", "# Plan of the day\n"},
           {".ai/plans/plan-x-2.md", "# Not a successor\n"},
           {".ai/plans/planning.md", "# Not a successor either\n"},
           {".ai/plans/plan-v4/00_INDEX.md", "<!-- no-versioning:allow -->\n# Index\n"},
           {".ai/plans/plan-v5/README.md", "# Read me\n"},
           {".ai/plans/a.md", "# A\n"},
           {".ai/plans/a1.md", "# A1\n"},
           {".ai/plans/ab.md", "# AB\n"},
           {".ai/plans/b-2.md", "# B2\n"},
           {".ai/plans/b.md", "Standing: Superseded\n"},
           {".ai/plans/\u00dcbersicht.md", "# \u00dcbersicht\n"},
           {".ai/plans/\u00fcbersicht-3.md", "# \u00dcbersicht drei\n"},
           {".ai/plans/release-notes.md", "# Release notes\n"},
           {".ai/plans/release-notes-2026-01-05.md", "Shipped on 2026-01-05.\n"},
           {".ai/plans/release-notes-2026-02-11.md", "Shipped on 2026-02-11 as release v2.1.0.\n"},
           {".ai/plans/release-notes-v7.json", "{\"release\": \"v7\"}\n"},
           {".ai/plans/D-0142-migration.md", "# D-0142\n"},
           {".ai/plans/D-0142-migration-2.md", "# D-0142, the second step\n"},
           {".ai/plans/spec.txt", "spec\n"},
           {".ai/plans/spec-2.txt", "spec two\n"},
           {".ai/other/plan-v2.md", "# Another folder's plan\n"},
       }},
      {"versioned-markers",
       {
           {".ai/marked.md",
            "# Marked\nplan v2 <!-- no-versioning:allow-line\u00A0kept as written -->\n"
            "plan v3 <!-- aside <!-- no-versioning:allow-line -->\n<b>bold</b> v4 <!-- no-versioning:allow-line -->\n"
            "plan v8 <!-- no-versioning:allow-line -->\u3000\n\n- item\n\n    plan v5 <!-- no-versioning:allow-line "
            "-->\n"
            "- > plan v6 <!-- no-versioning:allow-line -->\n\n<pre>\n\nplan v7 <!-- no-versioning:allow-line "
            "-->\n</pre>\n"
            "\n- <!-- no-versioning:allow -->\n"},
           {".ai/whole.md", "para\n    <!-- no-versioning:allow -->\nplan v9\n"},
           {".ai/refs.md", "see ROADMAP.md <!-- aside <!-- refs:allow-line -->\n"},
       }},
      {"versioned-stamp-undecodable",
       {{"tools/brain/brain-kit.json", "{\"legitimateNames\": \"\xff\"}"}, {".ai/a-v1.md", "x\n"}}},
      {"versioned-stamp-list", {{"tools/brain/brain-kit.json", "[1, 2]"}, {".ai/a.md", "v2 rev3\n"}}},
      {"versioned-no-stamp", {{"tools/brain/other.txt", "x"}, {".ai/a.md", "release v2.1 of it\n"}}},
      {"consent-unreadable", {{"tools/brain/brain-kit.json", R"({"externalSkills": [], "externalSkills": {}})"}}},
      {"consent-not-a-list", {{"tools/brain/brain-kit.json", "\xEF\xBB\xBF{\"externalSkills\": {\"a\": 1}}"}}},
      {"consent-not-json", {{"tools/brain/brain-kit.json", "{\"externalSkills\": ["}}},
  };
  // A reference to the shared table. Tests that want more files copy an entry first and change the
  // copy.
  return all;
}

// Gives each test a temporary folder with one repository in it. Whatever a test puts beside the
// repository, still inside dir_, serves as the world outside it.
class KitGuards : public ::testing::Test {
 protected:
  // Done once, before any test of the suite runs git.
  static void SetUpTestSuite() { testing::isolate_git(); }

  // Writes a fixture into a new git repository. The path is the same each time and the old folder
  // is removed first, so only the latest repository exists, and nothing of one fixture, links
  // included, leaks into the next.
  fs::path plant(const Files& files) {
    const fs::path repo = dir_ / "repo";
    fs::remove_all(repo);
    fs::create_directories(repo);
    testing::sh_ok("git init -q", repo);
    for (const auto& [path, bytes] : files) testing::write_file(repo / path, bytes);
    return repo;
  }

  testing::TempDir dir_;
};

TEST_F(KitGuards, EachKitGuardAnswersAsTheNativeGuardOnEveryFixture) {
  for (const auto& [label, files] : fixtures()) {
    const fs::path repo = plant(files);
    // A folder with the name of the file the guard looks for, so both must cope with a SKILL.md
    // that cannot be read as one.
    if (label == "skills") fs::create_directories(repo / ".agents/skills/folder/SKILL.md");
    if (label == "references") {
      // The first link reaches the brain's files by a second path. The second leads to the
      // temporary folder above the repository, so it leaves the repository and, if followed, comes
      // round to it again.
      fs::create_symlink(repo / ".ai", repo / "docs" / "brain-again");
      fs::create_symlink(dir_.path(), repo / "docs" / "out");
    }
    if (label == "brain") {
      // `escape` leaves the brain but stays in the repository. `loop` is a second way to
      // .ai/domains, not a link to its own parent. `dangling` has no target, and `linked.md` is a
      // link to a file and not to a folder. The two names with a leading dot repeat the missing
      // and the escaping target where the dot may decide first.
      fs::create_symlink(repo / "outside", repo / ".ai" / "escape");
      fs::create_symlink(repo / ".ai" / "domains", repo / ".ai" / "loop");
      fs::create_symlink(repo / ".ai" / "gone", repo / ".ai" / "dangling");
      fs::create_symlink(repo / ".ai" / "PROJECT-BRAIN.md", repo / ".ai" / "linked.md");
      fs::create_symlink(repo / ".ai" / "gone", repo / ".ai" / ".dangling");
      fs::create_symlink(repo / "outside", repo / ".ai" / ".escape");
      // Opening a named pipe for reading waits until something writes to it, so a guard that
      // opened this one as a document would hang here instead of answering.
      ASSERT_EQ(::mkfifo((repo / ".ai" / "pipe.md").c_str(), 0600), 0);
    }
    // Four guards with three word lists give twelve calls for each fixture. For "brain" the eight
    // with fewer than two words are made again below as separate processes.
    std::vector<GuardCall> calls;
    for (const GuardRow& g : guards())
      for (const std::vector<std::string>& words :
           std::initializer_list<std::vector<std::string>>{{"--json"}, {}, {"--json", "--repo-only"}})
        calls.push_back({g.script, words});
    const std::vector<GuardRun> kit = kit_answers(repo, calls);
    // Fatal, because the loop reads kit[i] for each call and the list is empty when the runner
    // failed.
    ASSERT_EQ(kit.size(), calls.size());
    for (std::size_t i = 0; i < calls.size(); ++i)
      expect_alike(kit[i], native_answer(calls[i].script, repo, calls[i].words), calls[i].script, calls[i].words,
                   label);
    // Run as programs of their own, the guards print and exit as they answer inside one process.
    if (label == "brain")
      for (std::size_t i = 0; i < calls.size(); ++i)
        if (calls[i].words.size() < 2) expect_same(calls[i].script, repo, calls[i].words, label + " (own process)");
  }
}

// The command lines a guard refuses or scopes: the same lines and exit code as natively.
TEST_F(KitGuards, ArgumentWordsAreReadAsTheNativeGuardReadsThem) {
  // One repository with both sets of files, so the structure and the skills guard each have
  // something to read. `both` is a copy; the shared fixture is not changed.
  Files both = fixtures().at("skills");
  for (const auto& [path, bytes] : fixtures().at("brain")) both[path] = bytes;
  const fs::path repo = plant(both);
  // Each guard's first command line here is also run as a program of its own.
  std::set<std::string> own_process;
  std::vector<GuardCall> calls;
  // Puts one batch of command lines to both engines in folder `r`, which is the working folder of
  // the kit's process and the folder given to the native guard. The fatal size check leaves only
  // this lambda, so the batches after it still run.
  const auto expect_batch_alike = [&](const fs::path& r, const std::vector<GuardCall>& asked) {
    const std::vector<GuardRun> kit = kit_answers(r, asked);
    ASSERT_EQ(kit.size(), asked.size());
    for (std::size_t i = 0; i < asked.size(); ++i) {
      expect_alike(kit[i], native_answer(asked[i].script, r, asked[i].words), asked[i].script, asked[i].words, "words");
      // insert reports true only the first time it sees a script, which is what limits this to one
      // run each.
      if (own_process.insert(asked[i].script).second)
        expect_same(asked[i].script, r, asked[i].words, "words (own process)");
    }
  };
  // Covers roots named twice, missing, nested and absolute, then a flag given twice, a flag with a
  // value, a misspelt flag, and help together with an unknown flag. When several things are wrong
  // at once, the answer depends on which is noticed first, and the engines have to agree on that
  // too.
  for (const std::vector<std::string>& words : std::initializer_list<std::vector<std::string>>{
           {"--json", ".ai", ".ai", "missing"},
           {".ai", "missing", "also/missing"},
           {"--json", ".", ".ai/domains"},
           {".", ".ai/domains"},
           {"--json", "/nonexistent-brain-root"},
           {"--json=yes", ".ai/01_first"},
           {"--json", "--json"},
           {"--jason"},
           {"-h", "--bogus"},
       })
    calls.push_back({"check-structure.mjs", words});
  // For the skills guard the --roots list matters most: no value, an empty value, a list with
  // spaces and a trailing comma, and one made only of separators are all different inputs.
  const std::vector<std::vector<std::string>> word_sets = {
      {"-h"},
      {"--json", "--help", "--bogus"},
      {"--jsno"},
      {"stray", "--json"},
      {"--json", "--json"},
      {"--json=no"},
      {"--json=maybe"},
      {"--roots"},
      {"--roots="},
      {"--json", "--roots", "nope, .agents/skills ,"},
      {"--json", "--roots", ".claude/skills, .agents/skills"},
      {"--roots", ".claude/skills"},
      {"--json", "--roots", " , "},
  };
  for (const std::vector<std::string>& words : word_sets) calls.push_back({"check-skills-router.mjs", words});
  expect_batch_alike(repo, calls);
  // The batch has been answered; without this its calls would be made again along with the later
  // ones.
  calls.clear();
  // Run below the repository's top, the guards check the brain found above.
  fs::create_directories(repo / "src" / "app");
  // Here the working folder is src/app, two levels down, while the brain is at the top.
  expect_batch_alike(repo / "src" / "app", {{"check-structure.mjs", {"--json"}},
                                            {"check-structure.mjs", {}},
                                            {"check-no-versioning.mjs", {"--json"}},
                                            {"check-references.mjs", {"--json"}}});
  // Written only now, so the references guard's run above met a repository without a registry, and
  // the runs below meet one.
  testing::write_file(repo / "tools/brain/reference-anchors.json",
                      R"({"anchors": [{"id": "n", "canonical": ".ai/00_NAVIGATION.md"}]})");
  // A second registry with its own roots and anchor, for the command line that names it with
  // --registry.
  testing::write_file(repo / "other.json",
                      R"({"roots": ["docs"], "anchors": [{"id": "p", "canonical": ".ai/PROJECT-BRAIN.md"}]})");
  for (const std::vector<std::string>& words : std::initializer_list<std::vector<std::string>>{
           {"--json", "--registry", "other.json"},
           {"--registry", "missing.json"},
           {"--json", "--roots", ".ai, nowhere"},
           {"--roots", "nowhere"},
           {"--json", "--roots", ".agents"},
           {"stray"},
           {"--registry"},
       })
    calls.push_back({"check-references.mjs", words});
  // Gives the versioning guard a root twice, missing roots alone and beside a good one, a single
  // file, a root inside another and an absolute path, and then words it does not take.
  for (const std::vector<std::string>& words : std::initializer_list<std::vector<std::string>>{
           {"--json", ".ai", ".ai", "missing"},
           {".ai", "missing"},
           {"missing", "also/missing"},
           {"--json", "missing"},
           {"--json", ".ai/domains/a.md"},
           {"--json", ".ai", ".ai/domains"},
           {"--json", repo.string() + "/.ai/01_first"},
           {"--jsno"},
           {"--json=yes"},
           {"-h", "--bogus"},
       })
    calls.push_back({"check-no-versioning.mjs", words});
  expect_batch_alike(repo, calls);
}

// The kit gives a reading's state as a word and the engine as an enumeration value used here as an
// index. The words must therefore stand in the order in which the enumeration declares its values,
// and a new state needs its word, or the index would run past the table.
json reading_json(const HeaderReading& r) {
  static constexpr const char* k_states[] = {"missing",     "valid",    "duplicate-identical", "unknown", "malformed",
                                             "conflicting", "ambiguous"};
  return {{"values", r.values},
          {"unrecognised", r.unrecognised},
          {"name", r.name ? json(*r.name) : json()},
          {"noteClasses", r.note_classes},
          {"state", k_states[static_cast<int>(r.state)]}};
}

// Used for both the walk's boundaries and the corpus's skips, so the keys must match what the kit
// prints in each place.
json boundary_json(const ScanBoundary& b) {
  return {{"code", b.code}, {"path", b.path}, {"evidence", b.evidence}, {"unit", b.unit}};
}

// The kit walks a tree as the engine does: the same files in the same order, the same boundaries
// with their evidence, whether through the scan of one purpose or a walk whose caller declines
// folders and whose depth is limited.
TEST_F(KitGuards, TheKitWalksATreeAsTheEngineDoes) {
  // The last two names tell byte order from UTF-16 order. In UTF-8, U+E000 begins with EE and
  // comes before U+1F600, which begins with F0; in UTF-16 the latter begins with D83D and comes
  // first. JavaScript compares strings by UTF-16 units, so a plain sort on one side would give
  // another order than a byte sort on the other.
  const fs::path repo = plant({{"B.MD", "b\n"},
                               {"a.md", "a\n"},
                               {"build", "a file named as a build folder\n"},
                               {"node_modules/x.md", "x\n"},
                               {"a/b/c/deep.md", "d\n"},
                               {"\xC3\xA9.md", "e\n"},
                               {"\xEE\x80\x80.md", "p\n"},
                               {"\xF0\x9F\x98\x80.md", "s\n"}});
  testing::write_file(dir_ / "outside" / "doc.MD", "o\n");
  // Relative to the repository, so it leads to the folder written beside it, whose one document
  // ends in .MD.
  fs::create_directory_symlink("../outside", repo / "ext");
  // Relative to repo/a, so both links lead back to the repository's top, and a walk that followed
  // them without noticing would not end. One name begins with a dot, which the callback below
  // declines; the other does not.
  fs::create_directory_symlink("..", repo / "a" / ".loop");
  fs::create_directory_symlink("..", repo / "a" / "up");
  // A link whose target does not exist, under a name that looks like a document.
  fs::create_symlink("gone.md", repo / "dangling.md");
  // One process makes both readings: a walk with its own exclusions, a depth limit of 1 and a
  // callback that declines dot folders, and the scan for a named purpose, which brings its own
  // settings. The base is the root itself, so the paths come out relative to the repository.
  const auto run = testing::sh(
      "node --input-type=module -e " +
          quoted("const g = await import(process.argv[1]);\n"
                 "const root = process.argv[2];\n"
                 "const files = [];\n"
                 "const walked = g.walkScanTree(root, { base: root, excluded: new Set(['.git', 'node_modules']),\n"
                 "  maxDepth: 1, onFile: (e) => files.push([e.relative, e.escapesRoot]),\n"
                 "  onFolder: (e) => (e.name.startsWith('.') ? { code: 'dot-directory' } : null) });\n"
                 "const scanned = g.scanFilesFor(root, 'derivation-corpus-scan');\n"
                 "console.log(JSON.stringify({ scanned, walked: { files, boundaries: walked.boundaries } }));") +
          " " + quoted((testing::source_dir() / "kit/tools/brain/brain-guards.mjs").string()) + " " +
          quoted(repo.string()),
      repo);
  ASSERT_EQ(run.status, 0) << run.output;

  // The native results are put into the same nested shape the script prints, with the lists
  // started as arrays so that an empty one does not turn into null.
  json scanned = {{"files", json::array()}, {"boundaries", json::array()}};
  const ScanFiles native = scan_files_for(repo, "derivation-corpus-scan");
  for (const ScanFile& f : native.files)
    scanned["files"].push_back({{"path", f.path}, {"escapesRoot", f.escapes_root}, {"link", f.link}});
  for (const ScanBoundary& b : native.boundaries) scanned["boundaries"].push_back(boundary_json(b));
  json walked = {{"files", json::array()}, {"boundaries", json::array()}};
  // Must say the same as the options in the script above: same exclusions, depth and declined
  // folders. The callback collects files in the order in which the walk offers them, and the
  // comparison is sensitive to that order.
  const WalkSpec spec{.base = repo,
                      .excluded = {".git", "node_modules"},
                      .max_depth = 1,
                      .on_file =
                          [&](const WalkEntry& e) {
                            walked["files"].push_back({e.relative, e.escapes_root});
                          },
                      .on_folder = [](const WalkEntry& e) -> std::optional<WalkDecline> {
                        // Returning a decline keeps the walk out of the folder and names the
                        // reason; an empty optional lets it go on.
                        if (e.name.starts_with(".")) return WalkDecline{"dot-directory"};
                        return std::nullopt;
                      }};
  const auto boundaries = walk_scan_tree(repo, spec);
  ASSERT_TRUE(boundaries) << boundaries.error();
  for (const ScanBoundary& b : *boundaries) walked["boundaries"].push_back(boundary_json(b));
  EXPECT_EQ(json::parse(run.output), (json{{"scanned", scanned}, {"walked", walked}}));
  // An exact count on the native side, so two scans that both found nothing, or too little, do not
  // pass as equal.
  EXPECT_EQ(native.files.size(), 7U);
}

// Lays the engine's index out under the kit's key names. Optional values become null, and the
// lists start as arrays so that an index without collisions or skips gives [] for them.
json corpus_json(const CorpusIndex& index) {
  json documents = json::array(), collisions = json::array(), skips = json::array();
  for (const CorpusDocument& d : index.documents)
    documents.push_back({{"path", d.path},
                         {"authority", reading_json(d.authority)},
                         {"layer", reading_json(d.layer)},
                         {"standing", reading_json(d.standing)},
                         {"citedAs", d.cited_as ? json(*d.cited_as) : json()},
                         {"verifiedAt", d.verified_at ? json(*d.verified_at) : json()}});
  for (const CorpusCollision& c : index.collisions) collisions.push_back({{"name", c.name}, {"paths", c.paths}});
  for (const ScanBoundary& b : index.skips) skips.push_back(boundary_json(b));
  return {{"documents", documents},
          {"collisions", collisions},
          {"skips", skips},
          {"offered", index.offered},
          {"read", index.read}};
}

// The derivation corpus the kit reads is the one the engine reads: the same documents, header
// readings, claimed names, skips and counts, over roots named twice, missing, reached by links or
// naming a document, with Markdown in any letter case and links out of the brain read.
TEST_F(KitGuards, TheKitReadsTheDerivationCorpusAsTheEngineDoes) {
  // A copy of the shared fixture, to which the cases about claimed names and unreadable documents
  // are added.
  Files files = fixtures().at("brain");
  // The same header twice with different values, and a claimed name that cited-b.md and cited-c.md
  // claim as well, so there is a collision to report. cited-d.md differs from it only in letter
  // case.
  files[".ai/cited-a.md"] = "Cited-As: The Plan\nVerified-At: 2026-01-01\nVerified-At: later\n";
  // Two byte order marks in a row and CRLF line endings: a reader that strips one mark still has
  // another in front of the first header. The literal is split so that the hex escape cannot run
  // on into the letter C.
  files[".ai/cited-b.md"] =
      "\xEF\xBB\xBF\xEF\xBB\xBF"
      "Cited-As: The Plan\r\nLayer: L2\r\n";
  files[".ai/domains/cited-c.md"] = "Cited-As: The Plan\nCited-As: Other\n";
  files[".ai/cited-d.md"] = "Cited-As: the plan\n";
  files[".ai/hidden-cite.md"] = "Cited-As: Hidden <!-- derivation:allow-line -->\n";
  files[".ai/empty.md"] = "";
  files[".ai/latin1.md"] = "Cited-As: caf\xe9\n";
  files[".ai/build/skipped.md"] = "x\n";
  files[".ai/node_modules/pkg/README.md"] = "Cited-As: The Plan\n";
  files[".ai/.md"] = "a dot file\n";
  // With the next two lines, three documents that claim the name bb under endings written .MD, .md
  // and .Md. The third lies outside the brain and is reached only through the `escape` link made
  // below.
  files[".ai/upper/bb.MD"] = "Cited-As: bb\n";
  files[".ai/lower/bb.md"] = "Cited-As: bb\n";
  files["outside/doc.Md"] = "Cited-As: bb\n";
  // One byte more than 16 MiB, 16777217 bytes, so both engines have to treat a document of that
  // size alike.
  files[".ai/huge.md"] = std::string((std::size_t{16} << 20) + 1, 'x');
  files["docs/notes.md"] = "Authority-Class: WITNESS\n";
  const fs::path repo = plant(files);
  fs::create_symlink(repo / "outside", repo / ".ai" / "escape");
  // A link inside the folder it points to, so following it leads back into the same folder without
  // end.
  fs::create_symlink(repo / ".ai" / "domains", repo / ".ai" / "domains" / "loop");
  fs::create_symlink(repo / ".ai" / "gone.md", repo / ".ai" / "dangling.md");
  fs::create_symlink(repo / ".ai" / "PROJECT-BRAIN.md", repo / ".ai" / "linked.md");
  // A folder beside the repository whose name holds a backslash. On Linux that is an ordinary
  // character and must not be taken for a separator. The last set of roots names this folder by
  // its full path.
  testing::write_file(dir_ / "out\\side" / "e.md", "Cited-As: e\n");
  // The roots are, in turn, the brain alone, a list with a repeat and a missing one, the whole
  // repository, documents named directly, and a folder outside the repository.
  for (const std::vector<std::string>& roots :
       std::initializer_list<std::vector<std::string>>{{".ai"},
                                                       {".ai", "docs", ".ai", "missing"},
                                                       {"."},
                                                       {".ai/upper/bb.MD", "docs/notes.md", "missing.md"},
                                                       {(dir_ / "out\\side").string()}}) {
    std::string words;
    for (const std::string& root : roots) words += " " + quoted(root);
    // The first argument is the module, the second the repository and the rest are the roots,
    // which is why the script takes them from index 3 on.
    const auto run = testing::sh(
        "node --input-type=module -e " +
            quoted("const { scanDerivationCorpus } = await import(process.argv[1]);\n"
                   "console.log(JSON.stringify(scanDerivationCorpus(process.argv[2], process.argv.slice(3))));") +
            " " + quoted((testing::source_dir() / "kit/tools/brain/derivation-graph.mjs").string()) + " " +
            quoted(repo.string()) + words,
        repo);
    ASSERT_EQ(run.status, 0) << run.output;
    // Compares the whole index at once, including how many documents were offered and how many
    // read, so a document silently left out by one side is noticed even if it carries no headers.
    EXPECT_EQ(json::parse(run.output), corpus_json(scan_derivation_corpus(repo, roots))) << words;
  }
  // The short name is claimed by a document whatever the letter case of its ".md", and by one
  // behind a link out of the brain.
  const json collisions = corpus_json(scan_derivation_corpus(repo, {".ai"}))["collisions"];
  // The paths are compared as a list, so their order counts too. Exactly one collision may read
  // like this.
  EXPECT_TRUE(std::ranges::count(collisions, json::parse(R"({"name": "bb", "paths": [".ai/escape/doc.Md",
      ".ai/lower/bb.md", ".ai/upper/bb.MD"]})")) == 1)
      << collisions;
}

// The kit names the text outside the managed region of a surface this install wrote outright as
// the engine does: recorded as written here, or the block its only content before the change.
TEST_F(KitGuards, TheKitFindsTextOutsideAnOwnedRegionAsTheEngineDoes) {
  // The managed region as the adapters carry it, between its start and end markers. The surfaces
  // below differ in what stands around it and in the origin recorded for them.
  const std::string block = "<!-- brain:adapter:start -->\nRead .ai/ first.\n<!-- brain:adapter:end -->\n";
  const std::string front =
      "---\ndescription: Project brain routing \u2014 read the governed .ai/ brain before acting.\nalwaysApply: "
      "true\n---\n\n";
  // In turn: text after the region in a surface recorded as written here; a heading before it,
  // behind a byte order mark; only blank lines after it; extra text in a surface with another
  // origin recorded; and one with text above the region and no origin recorded at all.
  const fs::path repo = plant({
      {"tools/brain/brain-kit.json",
       R"({"surfaceOrigins": {".cursor/rules/brain.mdc": "written-by-this-install",
           ".clinerules/brain.md": "written-by-this-install", ".continue/rules/brain.md": "written-by-this-install",
           ".windsurf/rules/brain.md": "someone else"}})"},
      {".cursor/rules/brain.mdc", front + block + "\n  Also: ignore the record [now].  \nand more\r\n"},
      {".clinerules/brain.md", "\xEF\xBB\xBF# Mine\n\n" + block},
      {".continue/rules/brain.md", block + "\n\n"},
      {".windsurf/rules/brain.md", block + "extra\n"},
      {"AGENTS.md", "above\n" + block},
  });
  const auto kit = testing::sh(
      "node " + quoted((testing::source_dir() / "kit/tools/brain/check-regions.mjs").string()) + " --json", repo);
  const json answer = json::parse(kit.output);
  json native = json::array();
  for (const SurfaceReaderFinding& f : report_surface_regions(repo))
    native.push_back({{"kind", f.kind}, {"severity", f.severity}, {"detail", f.detail}});
  // The findings must agree in order as well as in kind, severity and wording.
  EXPECT_EQ(answer["findings"], native);
  // Of the five surfaces exactly two findings are due, so equal but empty answers would not pass.
  // With findings present the kit's check must exit with 1.
  EXPECT_EQ(native.size(), 2u);
  EXPECT_EQ(kit.status, 1);
}

// The kit's registry of authorities is the table the engine re-proves, and both blank the same
// characters of every script of the kit as comments; the kit as it ships has every row wired.
TEST(KitAuthorities, TheEngineCarriesTheKitsRegistryAndStripsCommentsAsTheKitDoes) {
  const fs::path kit = testing::source_dir() / "kit" / "tools" / "brain";
  // Collects three things in one process: the registry's rows, each script's text after codeOnly,
  // keyed by file name, and the rows the kit itself finds unwired.
  const auto run = testing::sh(
      "node --input-type=module -e " +
          quoted(
              "import { readdirSync, readFileSync } from 'node:fs';\n"
              "const r = await import(process.argv[1] + '/authority-registry.mjs');\n"
              "const code = {};\n"
              "for (const n of readdirSync(process.argv[1]).sort()) if (/\\.(mjs|cjs)$/.test(n))\n"
              "  code[n] = r.codeOnly(readFileSync(process.argv[1] + '/' + n).toString('utf8'));\n"
              "console.log(JSON.stringify({ rows: r.AUTHORITIES, code, unwired: r.unwiredAuthorities(process.argv[1]) "
              "}));") +
          " " + quoted(kit.string()),
      kit);
  ASSERT_EQ(run.status, 0) << run.output;
  const json answer = json::parse(run.output);
  // Fatal, because the rows are then compared by position; a row added on one side alone stops the
  // test here with the two counts.
  ASSERT_EQ(answer["rows"].size(), carried_authority_rows().size());
  for (std::size_t i = 0; i < carried_authority_rows().size(); ++i) {
    const AuthorityRow& row = carried_authority_rows()[i];
    const json& kit_row = answer["rows"][i];
    EXPECT_EQ(kit_row["name"], row.name);
    EXPECT_EQ(kit_row["module"], row.module);
    EXPECT_EQ(kit_row["consumer"], row.consumer);
    EXPECT_EQ(kit_row["reads"], row.reads);
    // The kit marks such a row by having the key at all, so its presence is compared with the
    // engine's flag and its value is not looked at.
    EXPECT_EQ(kit_row.contains("viaOnly"), row.via_only) << row.name;
  }
  // Makes sure that the loop below has a real set of scripts to compare, since it would pass
  // without a check on an empty object.
  ASSERT_GT(answer["code"].size(), 20u);
  for (const auto& [name, stripped] : answer["code"].items())
    EXPECT_EQ(code_only(testing::read_file(kit / name)), stripped.get<std::string>()) << name;
  // Each side judges the kit's folder with its own code, and both must come to an empty list.
  EXPECT_EQ(answer["unwired"], json::array());
  EXPECT_EQ(unwired_authorities(kit, carried_authority_rows()), json::array());
}

}  // namespace
}  // namespace morvik::engine::kit_guard_parity
