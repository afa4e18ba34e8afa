// The kit's ledger grammar read against the native one on a generated corpus: thousands of ledger
// texts built from the pieces that decide how a record reads (heading forms, separators, look-alike
// ids, containers, fences, comments, front matter, tables, continuation lines, line endings) must
// give the same records, field for field, and the same verdict on a file that is no longer a record.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <set>

#include "engine/core/ledger/damage.hpp"
#include "engine/core/ledger/parse.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::engine::kit_grammar {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The texts are made by joining these pieces in random order, so each ends in its own line feed.
// The first two must stay first, the title and then the table header, because generated_ledger
// picks them by index to open a text. The blank line stands twice, which doubles its chance of
// being drawn. Some pieces open a comment, fence or element that only a later draw may close, so
// whole runs of records can fall inside one.
constexpr std::string_view k_pieces[] = {
    "# Decisions ledger\n",
    "| ID | Decision | Why | Status |\n|---|---|---|---|\n",
    "| D-020 | A table row | because | locked |\n",
    "| **D-21** | Bold cell | shown | Proposed |\n",
    "## D-001 \u2014 Use tabs\n",
    "## D-002: Use spaces\n",
    "### d-0003 - lower case\n",
    "## D\u2011004 \u2013 look-alike dash\n",
    "## **D-005** \u2014 decorated\n",
    "## D-00\u0666 \u2014 another script's digit\n",
    "## D-007 no separator here\n",
    "## D\u200b-008 \u2014 invisible\n",
    "## [D-009](#x) \u2014 linked\n",
    "## D-010\n",
    "Setext title D-011 \u2014 underlined\n---\n",
    "D-012 \u2014 setext equals\n===\n",
    "> ## D-013 \u2014 quoted\n",
    "- ## D-014 \u2014 listed\n",
    "- **Status:** locked\n",
    "- **Status:** proposed \u2014 informs\n",
    "- **Status** : locked\n",
    "- **Warrant:** **decided** \u2014 by standing\n",
    "- **Warrant:** stated\n",
    "- **Recorded by:** Ana \u2014 **Standing:** maintainer\n",
    "- **Recorded by:** Bo\n",
    "- **Reason:** it reads better\n",
    "  and goes on here\n",
    "- **Applies when:** always\n",
    "- **Supersedes:** D-001\n",
    "- **Supersedes:** D-2, D-0003 and D-4 \u2014 all of them\n",
    "- **Supersedes:** the old one\n",
    "- **Holds until:** 2020-02-29\n",
    "- **Holds until:** 2021-02-29\n",
    "- **Holds until:** 2999-01-01T10:00:00+02:00\n",
    "- **Holds until:** \u2014 no end date was set \u2014\n",
    "- **Holds until:** soon\n",
    "- **Now held:** the held position\n",
    "- **At:** 2026-01-01T00:00:00Z\n",
    "- **Recorded through:** the capture act (`brain:correct`)\n",
    "  - **Status:** nested\n",
    "**Status:** not a list item\n",
    "- [Status]: http://example.com\n",
    "<!-- - **Status:** hidden -->\n",
    "<!--\n",
    "-->\n",
    "```\n",
    "~~~~\n",
    "    indented code\n",
    "<div>\n",
    "</div>\n",
    "---\n",
    "***\n",
    "\n",
    "\n",
    "Some prose between records.\n",
    "1. an ordered item\n",
    "\t- a tabbed item\n",
    "\u00a0## D-015 \u2014 after a no-break space\n",
    "## D-016 \u2014 ends with hashes ##\n",
    "## D-017 \u2014 line\u2028separator\n",
    "## \\D-018 \u2014 escaped\n",
    "## D&#45;019 \u2014 by reference\n",
    "Prose <!-- a comment never closed\n",
    "Prose\u2028## D-030 \u2014 after a line separator\n",
    "## \u0110-31 \u2014 a letter drawn like a D\n",
    "## D-0000000000042 \u2014 far too long\n",
    "> - **Status:** a field inside a quote\n",
    "> quoted prose that a field line may continue\n",
    "- **Status** locked without its colon\n",
    "- ***Status:** locked\n",
    "-  **Status:** locked, two spaces in\n",
    ">> a deeper quote\n",
    "  continued text under an item\n",
    "- \n",
    "1) an item of another list\n",
    "   - **Holds until:** 2026-06-30 indented three\n",
};

// Draws from the caller's generator, so each text depends on all the draws before it. Adding a
// piece or a draw changes the rest of the corpus, and the counts that the test demands of it may
// then need another look.
std::string generated_ledger(std::mt19937& random) {
  std::string text;
  const auto pieces = std::size(k_pieces);
  const int count = std::uniform_int_distribution<int>(1, 40)(random);
  // Only the opening of front matter is written. It is closed if a later piece happens to be a
  // `---` line, so the corpus holds both closed and unclosed front matter.
  if (random() % 5 == 0) text += "---\ntitle: x\n";
  // The byte order mark opens the text only when no front matter was added above; otherwise it
  // lands after the `title: x` line, in the middle of the text.
  if (random() % 7 == 0) text += "\xEF\xBB\xBF";
  for (int i = 0; i < count; ++i) {
    // Headers first more often, so many texts are well-formed ledgers.
    const std::size_t k = i < 2 && random() % 2 ? static_cast<std::size_t>(i) : random() % pieces;
    text += k_pieces[k];
  }
  if (random() % 6 == 0) {
    std::string crlf;
    // Turns each line feed of the finished text into a carriage return and a line feed, so a text
    // is in CRLF throughout and does not mix the two endings.
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    text = crlf;
  }
  // Cuts by bytes, not characters, so the end may fall inside a multi-byte character or between a
  // carriage return and its line feed. A text that is a single line feed has size 1 and is cut to
  // 0, which gives an empty ledger.
  if (random() % 9 == 0) text.resize(text.size() / 2);
  return text;
}

// Reads one ledger with the engine and lays the result out exactly as read.mjs below prints the
// kit's, key for key, so that the two can be compared as whole JSON values. A key added here must
// be added there too, or each text that has a record will differ.
json native_reading(const std::string& bytes) {
  const std::string text = ledger::decoded_utf8(bytes);
  const auto checked = ledger::read_checked_ledger(bytes, "L");
  json out = json::object();
  out["damage"] = checked.damage ? json(checked.damage->kind) : json();
  json findings = json::array();
  // Each finding becomes a two-element array, kind and then detail. The test further down relies
  // on the kind being at index 0.
  for (const auto& damage : ledger::diagnose_ledger_damage(text, "L")) findings.push_back({damage.kind, damage.detail});
  out["findings"] = findings;
  json diagnostics = json::array();
  // A damaged ledger gets an empty list and not the diagnostics of whatever could still be read;
  // the script makes the same choice.
  if (!checked.damage) {
    for (const auto& d : ledger::read_ledger(text).parse.diagnostics)
      diagnostics.push_back({d.kind, d.id ? json(*d.id) : json(), d.detail});
  }
  out["diagnostics"] = diagnostics;
  json records = json::array();
  for (const ledger::RecordFields& f : checked.fields) {
    // Started as an array, so a record that supersedes nothing gives [] and not null, which would
    // not equal the kit's empty list.
    json supersedes = json::array();
    for (const auto& s : f.supersedes) supersedes.push_back(s);
    // These names are repeated in the script's `keys`. The end date's kind is written by its name,
    // since the kit has no access to the engine's enumeration.
    records.push_back({{"id", f.id},
                       {"position", f.position},
                       {"headingPosition", f.heading_position},
                       {"status", f.status},
                       {"warrant", f.warrant},
                       {"when", f.when},
                       {"why", f.why},
                       {"standing", f.standing},
                       {"by", f.by},
                       {"supersedes", supersedes},
                       {"until", f.until},
                       {"at", f.at},
                       {"heading", f.heading},
                       {"statusRaw", f.status_raw},
                       {"warrantRaw", f.warrant_raw},
                       {"untilKind", std::string(ledger::end_date_kind_name(f.until_kind))},
                       {"captured", f.captured},
                       {"tableRow", f.table_row}});
  }
  out["records"] = records;
  return out;
}

TEST(KitGrammar, AGeneratedCorpusReadsAlikeInTheKitAndTheEngine) {
  testing::TempDir dir;
  // The seed is fixed, so a text number named in a failure refers to the same text when the test
  // is run again.
  std::mt19937 random(20261219);
  constexpr int k_texts = 3000;
  std::vector<json> expected;
  for (int i = 0; i < k_texts; ++i) {
    const std::string text = generated_ledger(random);
    testing::write_file(dir.path() / "corpus" / (std::to_string(i) + ".md"), text);
    // The engine reads the very bytes that were written to disk, in the order of the file numbers,
    // so expected[i] belongs to i.md.
    expected.push_back(native_reading(text));
  }
  const fs::path grammar = testing::source_dir() / "kit" / "tools" / "brain" / "ledger-grammar.mjs";
  // Prints one reading per line. JSON.stringify escapes line feeds inside strings, so a line feed
  // in the output ends a reading and nothing else. The kit's diagnosis is a single finding or none
  // and is wrapped in a list to match the engine's, and an undefined id inside an array is written
  // as null, as the engine's missing id is.
  testing::write_file(
      dir.path() / "read.mjs",
      "import { readCheckedLedger, readLedger, diagnoseLedgerDamage } from '" + grammar.string() +
          "';\n"
          "import { readFileSync } from 'node:fs';\n"
          "const [folder, count] = process.argv.slice(2);\n"
          "const keys = ['id', 'position', 'headingPosition', 'status', 'warrant', 'when', 'why',\n"
          "  'standing', 'by', 'supersedes', 'until', 'at', 'heading', 'statusRaw', 'warrantRaw',\n"
          "  'untilKind', 'captured', 'tableRow'];\n"
          "for (let i = 0; i < Number(count); ++i) {\n"
          "  const text = readFileSync(`${folder}/${i}.md`, 'utf8');\n"
          "  const checked = readCheckedLedger(text, 'L');\n"
          "  const records = checked.fields.map((f) => Object.fromEntries(keys.map((k) => [k, f[k]])));\n"
          "  const found = diagnoseLedgerDamage(text, 'L');\n"
          "  const findings = found ? [[found.kind, found.detail]] : [];\n"
          "  const diagnostics = checked.damage ? [] : readLedger(text).diagnostics.map((d) => [d.kind, d.id, "
          "d.detail]);\n"
          "  const reading = { damage: checked.damage?.kind ?? null, findings, diagnostics, records };\n"
          "  process.stdout.write(JSON.stringify(reading) + '\\n');\n"
          "}\n");
  // All the texts are read by one node process; starting node 3000 times would dominate the test's
  // running time.
  const std::string out = testing::sh_ok("node '" + (dir.path() / "read.mjs").string() + "' '" +
                                         (dir.path() / "corpus").string() + "' " + std::to_string(k_texts));
  std::istringstream lines(out);
  std::string line;
  int differing = 0;
  // Stops early if the kit printed fewer lines than there are texts. That alone would not fail the
  // test, which is why the line feeds are counted at the end.
  for (int i = 0; i < k_texts && std::getline(lines, line); ++i) {
    const json kit = json::parse(line);
    if (kit == expected[i]) continue;
    // Every difference is counted, but only the first three are printed with their text and both
    // readings, as one fault in a rule can touch hundreds of texts.
    if (++differing <= 3) {
      ADD_FAILURE() << "text " << i << " reads differently:\n"
                    << testing::read_file(dir.path() / "corpus" / (std::to_string(i) + ".md"))
                    << "\nengine: " << expected[i].dump() << "\nkit:    " << kit.dump();
    }
  }
  EXPECT_EQ(differing, 0);
  // The corpus reaches every kind of answer: damaged files, and readable ones full of records.
  std::size_t records = 0, damaged = 0, dated = 0, superseding = 0;
  for (const json& reading : expected) {
    // The damage is a string when the file was refused and null otherwise, so this adds one for
    // each damaged text.
    damaged += reading["damage"].is_string();
    records += reading["records"].size();
    for (const json& r : reading["records"]) {
      dated += r["untilKind"] == "date";
      superseding += !r["supersedes"].empty();
    }
  }
  // Collects the distinct kinds over diagnostics and findings together; both lists hold the kind
  // at index 0.
  std::set<std::string> kinds;
  for (const json& reading : expected) {
    for (const json& d : reading["diagnostics"]) kinds.insert(d[0].get<std::string>());
    for (const json& f : reading["findings"]) kinds.insert(f[0].get<std::string>());
  }
  // These lower bounds are on the engine's readings. Without them the comparison could pass on a
  // corpus too plain to test much, for instance after a change to the pieces or to the order of
  // the draws.
  EXPECT_GE(kinds.size(), 21u) << json(kinds).dump();
  EXPECT_GT(damaged, 100u);
  EXPECT_GT(records, 2000u);
  EXPECT_GT(dated, 100u);
  EXPECT_GT(superseding, 100u);
  // Exactly one line for each text: a shortfall means that the tail of the corpus was not
  // compared.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), k_texts);
}

// Every module of the kit parses under Debian's node, and the kit's own tests pass.
TEST(KitModules, EveryModuleParsesAndTheKitsTestsPass) {
  const fs::path kit = testing::source_dir() / "kit" / "tools" / "brain";
  std::size_t modules = 0;
  // Looks at the folder itself and not below it; files with other endings, such as the JSON ones,
  // are passed over.
  for (const auto& entry : fs::directory_iterator(kit)) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with(".mjs") && !name.ends_with(".cjs")) continue;
    ++modules;
    // `--check` parses the file without running it, so a script that would act on the repository
    // does nothing here.
    const auto check = testing::sh("node --check '" + entry.path().string() + "' 2>&1");
    EXPECT_EQ(check.status, 0) << name << ": " << check.output;
  }
  // An exact count, so a module that is added or removed has to be reflected here, and a loop that
  // found no scripts cannot pass.
  EXPECT_EQ(modules, 34u);
  // This reporter lists the failing tests with their errors last, where the end of a long run's
  // log shows them; a run's whole output, passing tests first, is cut before them.
  const auto run = testing::sh("node --test --test-reporter=spec '" +
                               (testing::source_dir() / "tests" / "kit-parity" / "node").string() + "/' 2>&1");
  // The exit code alone is not enough: the summary must also hold a line reading exactly "fail 0",
  // which shows that the reporter got to its end. The line feeds on both sides keep the words from
  // matching inside a longer line.
  EXPECT_TRUE(run.status == 0 && run.output.find("\n\u2139 fail 0\n") != std::string::npos)
      << "exit " << run.status << "\n"
      << run.output;
}

}  // namespace
}  // namespace morvik::engine::kit_grammar
