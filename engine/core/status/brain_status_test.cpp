// `morvik brain status --json` driven from outside over fixture brains, compared with a golden
// file; and the row rules that decide each row's counts, sentences and certification.
// MORVIK_UPDATE_GOLDEN=1 rewrites the golden file from what the program answers.

#include "engine/core/status/brain_status.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "common/fs/read_file.hpp"
#include "engine/core/ledger/ledger_file.hpp"
#include "engine/core/repository/brain_root.hpp"
#include "engine/core/status/document_rows.hpp"
#include "engine/core/status/make_check.hpp"
#include "engine/core/status/record_rows.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;
using morvik::testing::read_file;
using morvik::testing::TempDir;
using morvik::testing::write_file;

// Same order as the answer of required_documents_presence: the tests below read index 0 as the
// ledger, 1 as the navigation, 2 as PROJECT-BRAIN.md and 5 as CHANGELOG-DELTA.md.
const char* const k_required[] = {"DECISIONS-LEDGER.md", "00_NAVIGATION.md",   "PROJECT-BRAIN.md",
                                  "CURRENT-REALITY.md",  "EXECUTION-QUEUE.md", "CHANGELOG-DELTA.md"};

// `extra` lands directly under the Verified-At line with no blank line between, so a body that
// needs one has to bring its own leading newline, as k_ledger_table does.
std::string headed(std::string_view title, std::string_view extra = "") {
  return "# " + std::string(title) + "\n\n**Authority-Class:** CANONICAL\n**Verified-At:** 2026-01-05\n" +
         std::string(extra);
}

// ReadsThePlanningCountsOfTheQueue pins its totals to these items. Q-3 is pending but not ready,
// Q-4 spells its status and readiness in capitals and has backticks in its title, and Q-5 is a
// second ready item that must lose to Q-4. Adding, dropping or reordering an item changes that
// test and the golden files built on healthy_brain.
constexpr std::string_view k_queue =
    "Intro text ### ID: not-a-header\n\n###ID: glued\n- **Status**: done\n\n### ID: Q-1\n- **Status**: done\n\n"
    "### ID:\nQ-2\r\n- **Status**: In-Progress\n- **Ready**: true\n\n### ID: Q-3\n- **Status**: pending\n"
    "- **Ready**: false\n- **Title**: Not ready\n\n### ID: Q-4\n- **Status**: PENDING\n- **Ready**: TRUE\n"
    "- **Title**: Ship the `first` one\n\n### ID: Q-5\n- **Status**: pending\n- **Ready**: true\n"
    "- **Title**: Second\n\n### ID: Q-6\n- **Status**: pending soon\n\n### ID: Q-7\n- **Title**: no status\n";

// A ledger as the kit ships it: its heading and its decision table.
constexpr std::string_view k_ledger_table = "\n| ID | Decision | Rationale | Status |\n|---|---|---|---|\n";

// A brain holding the six required documents, each with its headers.
void healthy_brain(const fs::path& repo) {
  fs::create_directories(repo / ".git");
  // The loop gives the six documents plain headers first; the two writes after it replace the
  // ledger and the queue with versions that have a body. Nothing here makes `.ai`, so write_file
  // is relied on to create missing parent folders.
  for (const char* name : k_required) write_file(repo / ".ai" / name, headed(name));
  write_file(repo / ".ai" / "DECISIONS-LEDGER.md", headed("Decisions", k_ledger_table));
  write_file(repo / ".ai" / "EXECUTION-QUEUE.md", headed("Queue", std::string(k_queue)));
}

// One broken or whole brain. `name` becomes both the folder under the shared temporary directory
// and the section header in the golden file, so it must be unique and usable as a folder name.
// `make` is a plain function pointer, so a lambda given here cannot capture.
struct Fixture {
  std::string name;
  void (*make)(const fs::path& repo);
};

// Apart from the first entry, each one builds the healthy brain and then spoils one aspect of it,
// so a difference from the healthy section of the golden file can be traced to that change.
const std::vector<Fixture> k_fixtures = {
    {"healthy", healthy_brain},
    {"no-ledger",
     [](const fs::path& repo) {
       healthy_brain(repo);
       fs::remove(repo / ".ai" / "DECISIONS-LEDGER.md");
     }},
    {"misnamed-ledger",
     [](const fs::path& repo) {
       healthy_brain(repo);
       // The new name differs from the required one in letter case alone, which has to be told
       // apart from a missing ledger.
       fs::rename(repo / ".ai" / "DECISIONS-LEDGER.md", repo / ".ai" / "decisions-ledger.md");
     }},
    {"unreadable-document",
     [](const fs::path& repo) {
       healthy_brain(repo);
       fs::create_directories(repo / ".ai" / "notes");
       // The link's target is not created by the fixture, so the folder listing shows lost.md
       // while opening it fails.
       fs::create_symlink(repo / "gone.md", repo / ".ai" / "notes" / "lost.md");
     }},
    {"violated",
     [](const fs::path& repo) {
       healthy_brain(repo);
       // This document and nav.md both declare `nav` as their Cited-As, so the name has two
       // claimants. The class is in lower case here, where headed() writes CANONICAL.
       write_file(repo / ".ai" / "notes" / "open.md",
                  "# Open\n**Standing:** Contested\n**Cited-As:** nav\n**Authority-Class:** canonical\n");
       write_file(repo / ".ai" / "notes" / "nav.md", "**Cited-As:** nav\n**Authority-Class:** Rung 9\n");
     }},
    {"refused-root",
     [](const fs::path& repo) {
       healthy_brain(repo);
       // The configured root climbs out of the repository. The healthy brain stays in `.ai`, so
       // the answer cannot be put down to missing documents.
       write_file(repo / "tools" / "brain" / "brain-kit.json", "{\"brainRoot\": \"../elsewhere\"}\n");
     }},
};

// The envelope with the members that differ between runs masked; and, when the envelope could not
// carry a result, the result as the status answer itself kept it.
std::string run_fixture(const Fixture& f, const fs::path& base) {
  const fs::path repo = base / f.name;
  f.make(repo);
  const std::string program = (morvik::testing::build_dir() / "engine" / "morvik").string();
  // The fixture folder is the working directory, which is how the program learns what to look at.
  // Standard error is dropped because the captured output has to parse as one JSON value.
  const auto run = morvik::testing::sh("'" + program + "' brain status --json 2>/dev/null", repo);
  std::string out = "=== " + f.name + "\n--- exit " + std::to_string(run.status) + "\n--- envelope\n";
  // ordered_json keeps the members in the order the program wrote them, so the golden file also
  // pins that order. Output that is not JSON throws here and fails the test.
  auto envelope = nlohmann::ordered_json::parse(run.output);
  // Overwriting in place leaves the masked members at their positions in the dump instead of
  // removing them from the comparison altogether.
  envelope["engine"] = "…";
  envelope["repository"]["root"] = "…";
  envelope["elapsedMs"] = 0;
  out += envelope.dump(2) + "\n";
  if (envelope["result"].is_null()) {
    // Asked again in process, because the envelope printed by the program has a null result and so
    // cannot show what the answer held. The fixed instant keeps this part the same from run to
    // run.
    const OperationOutcome answer = run_brain_status(repo, "2026-06-01T10:00:00.000Z");
    if (answer.result)
      out += "--- result kept by the answer\n" + operation_result_value(*answer.result)->dump(2) + "\n";
  }
  // The temporary folder differs from run to run.
  for (std::size_t at; (at = out.find(base.string())) != std::string::npos;)
    out.replace(at, base.string().size(), "@TMP@");
  return out;
}

TEST(BrainStatus, AnswersTheFixtureBrainsFromOutside) {
  TempDir dir;
  std::string actual;
  for (const Fixture& f : k_fixtures) actual += run_fixture(f, dir.path());
  const fs::path golden = morvik::testing::source_dir() / "engine" / "core" / "status" / "testdata" / "status.golden";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before read_file opens it below. In update mode the comparison is therefore made against
  // what was just written.
  if (std::getenv("MORVIK_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << actual;
  const std::string expected = read_file(golden);
  // Cuts the text into sections keyed by their header line, so that a mismatch is reported for one
  // fixture instead of the whole file. A section runs up to and including the newline before the
  // next header: in "=== a\nx\n=== b\ny\n" the next header is found from offset 7, the first part
  // is the 8 characters "=== a\nx\n", and the search goes on at 8.
  const auto split = [](const std::string& text) {
    std::map<std::string, std::string> parts;
    for (std::size_t at = text.find("=== "); at != std::string::npos;) {
      const std::size_t next = text.find("\n=== ", at);
      const std::string part = text.substr(at, next == std::string::npos ? std::string::npos : next + 1 - at);
      parts[part.substr(0, part.find('\n'))] = part;
      at = next == std::string::npos ? next : next + 1;
    }
    return parts;
  };
  const auto want = split(expected), got = split(actual);
  // A section the program did not produce is compared as an empty string, so it fails under its
  // own name. Sections present in `got` alone are not visited here; the size comparison after the
  // loop catches those.
  for (const auto& [name, part] : want) EXPECT_EQ(got.contains(name) ? got.at(name) : "", part) << name;
  EXPECT_EQ(want.size(), got.size());
}

// A record block; `extra` lines go after Recorded by.
std::string ledger_record(std::string_view id, std::string_view extra = "", std::string_view status = "locked",
                          std::string_view warrant = "decided", std::string_view heading = "") {
  // Used for both the heading and the Now held line, so the two agree by default. Passing
  // `heading` replaces the first one alone, which is how the heading-disagrees case is made.
  const std::string position = "Position of " + std::string(id);
  // The block starts with a newline and ends with one, so records can be joined by plain
  // concatenation and keep a blank line between them. `extra` must end its own lines. With just an
  // id, D-001 gives the heading "D-001 — Position of D-001", status locked and warrant decided.
  return "\n### " + std::string(id) + " \u2014 " + std::string(heading.empty() ? position : heading) +
         "\n\n- **Status:** " + std::string(status) + " \u2014 note\n- **Warrant:** **" + std::string(warrant) +
         "** \u2014 note\n- **Now held:** " + position +
         "\n- **Recorded by:** Ana \u2014 **Standing:** Head of Platform\n" + std::string(extra);
}

// The records follow the table's delimiter row directly. Text that starts with a pipe, such as the
// D-007 line of the not-governed case, therefore becomes a row of the decision table and not a
// record block.
std::string ledger_of(std::string_view records) {
  return headed("Decisions", std::string(k_ledger_table) + std::string(records));
}

struct LedgerCase {
  std::string name;
  std::string ledger;  // the DECISIONS-LEDGER.md bytes; "/" makes it a folder
};

// One fixture brain per kind of ledger finding: the exit, the outcome and the envelope's findings
// of `morvik brain status --json`, byte for byte as the program writes them, against a golden file.
TEST(BrainStatus, GivesEachLedgerFindingFromOutside) {
  // Added as `extra` to the records that should look as if they came in through the capture act;
  // the heading-disagrees and manually-promoted cases pair it with the warrant `stated`.
  const std::string captured = "- **Recorded through:** the capture act (`brain:correct`)\n";
  // Some cases depend on small details. D-004 and D-4 differ in zero padding alone, and
  // rival-successors likewise names D-005 once as D-5. In masked, D-002 sits inside a code fence.
  // In contradicts, the status says locked while its note says superseded by D-099, an id the
  // ledger does not hold. The Holds until date of 2020-01-01 lies in the past, so the outcome does
  // not depend on the day the program is run.
  const std::vector<LedgerCase> cases = {
      {"clean", ledger_of(ledger_record("D-001") + ledger_record("D-002", "- **Supersedes:** D-001\n"))},
      {"folder", "/"},
      {"corrupt", ledger_of(ledger_record("D-001") + "stray \u0085 byte\n")},
      {"emptied", " \n\n"},
      {"malformed", "# Decisions\n\nNothing else.\n"},
      {"incomplete", ledger_of("\n### D-001 \u2014 Started\n\nNo status here.\n" + ledger_record("D-002"))},
      {"masked", ledger_of(ledger_record("D-001") + "\n```\n" + ledger_record("D-002") + "```\n")},
      {"duplicate-id", ledger_of(ledger_record("D-004") + ledger_record("D-4"))},
      {"not-governed", ledger_of("| D-007 | Use X | because | locked |\n" + ledger_record("D-001"))},
      {"contradicts",
       ledger_of("\n### D-003 \u2014 Position of D-003\n\n- **Status:** locked \u2014 SUPERSEDED by D-099\n"
                 "- **Warrant:** **decided** \u2014 note\n- **Now held:** Position of D-003\n"
                 "- **Recorded by:** Ana \u2014 **Standing:** Head of Platform\n")},
      {"heading-disagrees", ledger_of(ledger_record("D-001", captured, "proposed", "stated", "Something else"))},
      {"manually-promoted", ledger_of(ledger_record("D-001", captured, "locked", "stated"))},
      {"rival-successors", ledger_of(ledger_record("D-005") + ledger_record("D-007", "- **Supersedes:** D-005\n") +
                                     ledger_record("D-009", "- **Supersedes:** D-5\n"))},
      {"supersession-cycle", ledger_of(ledger_record("D-010", "- **Supersedes:** D-011\n") +
                                       ledger_record("D-011", "- **Supersedes:** D-010\n"))},
      {"orphaned-supersession",
       ledger_of(ledger_record("D-001") +
                 ledger_record("D-002", "- **Supersedes:** D-001\n- **Holds until:** 2020-01-01\n"))},
      {"supersedes-is-prose",
       ledger_of(ledger_record("D-001") + ledger_record("D-002", "- **Supersedes:** the old one\n"))},
  };
  TempDir dir;
  const std::string program = (morvik::testing::build_dir() / "engine" / "morvik").string();
  std::string actual;
  for (const LedgerCase& c : cases) {
    const fs::path repo = dir / c.name;
    // The ledger is replaced in an otherwise healthy brain, so the cases share one baseline and
    // differ by their ledger.
    healthy_brain(repo);
    if (c.ledger == "/") {
      // The file has to go first: a folder cannot be created while a regular file holds its name.
      fs::remove(repo / ".ai" / "DECISIONS-LEDGER.md");
      fs::create_directories(repo / ".ai" / "DECISIONS-LEDGER.md");
    } else {
      write_file(repo / ".ai" / "DECISIONS-LEDGER.md", c.ledger);
    }
    const auto run = morvik::testing::sh("'" + program + "' brain status --json 2>/dev/null", repo);
    const std::string& out = run.output;
    // The findings are cut out of the raw text, since parsing and dumping them again would hide a
    // change in spacing, escaping or member order. The pattern needs a newline, exactly two spaces
    // and the quoted name, so a deeper `findings` member, being indented further, does not match.
    const std::size_t begin = out.find("\n  \"findings\": ");
    const std::size_t end = out.find("\n  \"error\": ", begin);
    // Checked before parsing, so unexpected output is printed with its case name. ASSERT ends the
    // whole test here, and the later cases are not run.
    ASSERT_NE(begin, std::string::npos) << c.name << out;
    const auto envelope = nlohmann::json::parse(out);
    actual += "=== " + c.name + "\n--- exit " + std::to_string(run.status) + " " +
              envelope["outcome"].get<std::string>() + out.substr(begin, end - begin) + "\n";
  }
  const fs::path golden = morvik::testing::source_dir() / "engine" / "core" / "status" / "testdata" / "ledger.golden";
  if (std::getenv("MORVIK_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << actual;
  // Compared as one string, so the order of the cases is part of the golden file, unlike in the
  // fixture test above, which compares by section.
  EXPECT_EQ(actual, read_file(golden));
}

TEST(BrainStatus, ReadsThePlanningCountsOfTheQueue) {
  TempDir dir;
  healthy_brain(dir.path());
  const auto planning = read_planning(dir.path());
  ASSERT_TRUE(planning);
  // "###ID:" is no header; Q-2's id sits on the next line; "pending soon" and a missing status count nowhere.
  EXPECT_EQ(planning->done, 1u);
  // Q-2, whose status is written "In-Progress": letter case does not matter to the count.
  EXPECT_EQ(planning->in_progress, 1u);
  // Q-3, Q-4 and Q-5. Readiness plays no part in this count, so Q-3 is included although its Ready
  // is false.
  EXPECT_EQ(planning->pending, 3u);
  ASSERT_TRUE(planning->next_eligible);
  // The first item in file order that is both pending and ready. Q-3 comes earlier but is not
  // ready; Q-5 qualifies but comes later.
  EXPECT_EQ(planning->next_eligible->id, "Q-4");
  // The title comes back neutralised: its backticks are replaced by the fullwidth U+FF40, so it
  // cannot open or close a code span where it is shown.
  EXPECT_EQ(planning->next_eligible->title, "Ship the \uFF40first\uFF40 one");

  // The byte 0xFF cannot occur in UTF-8. The queue still counts as read and gives zero counts,
  // which a caller can tell from the empty optional returned once the file is gone.
  write_file(dir / ".ai" / "EXECUTION-QUEUE.md", "no items\xff\n");
  const auto empty = read_planning(dir.path());
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->done + empty->in_progress + empty->pending, 0u);
  EXPECT_FALSE(empty->next_eligible);
  fs::remove(dir / ".ai" / "EXECUTION-QUEUE.md");
  EXPECT_FALSE(read_planning(dir.path()));
}

TEST(StatusRows, AnAllowMarkerExemptsADeclarationOutsideCode) {
  TempDir dir;
  // The first line carries the exact marker, so its Cited-As is not taken. The second ends in
  // `allow-lines`, which is a different word and exempts nothing, so its Layer still counts.
  write_file(dir / ".ai" / "a.md",
             "**Cited-As:** x <!-- derivation:allow-line quoted as an example -->\n**Layer:** L2 <!-- "
             "derivation:allow-lines -->\n");
  write_file(dir / ".ai" / "b.md", "```\n**Cited-As:** y <!-- derivation:allow-line -->\n```\n");
  const CorpusIndex index = scan_derivation_corpus(dir.path(), {".ai"});
  // The checks below rely on a.md being document 0 and b.md document 1.
  ASSERT_EQ(index.documents.size(), 2u);
  EXPECT_FALSE(index.documents[0].cited_as);
  EXPECT_EQ(index.documents[0].layer.name, "L2");
  // A line of code declares nothing, marked or not.
  EXPECT_FALSE(index.documents[1].cited_as);
}

TEST(StatusRows, CertifyOnlyWhatTheirExtentCovers) {
  const RowDefinition def{.id = "r", .label = "L", .concern = "C", .severity = "blocking"};
  struct Case {
    std::uint64_t examined, failing, flagged;
    std::optional<CheckExtent> extent;
    bool unavailable;
    const char* result;
    const char* certification;
  };
  // The table shows which condition wins. Failing beats flagged even with a matching extent, and
  // flagged entries show although nothing was examined. A clear row is certified when its extent's
  // two numbers agree, as in {3, 3}; with {4, 3}, or with no extent, it stays clear but the
  // certification is withheld. With zero examined, the unavailable flag decides between
  // unavailable and not-applicable.
  for (const Case& c : std::initializer_list<Case>{
           {0, 0, 0, std::nullopt, false, "not-applicable", "not-applicable"},
           {0, 0, 0, std::nullopt, true, "unavailable", "unavailable"},
           {0, 0, 2, std::nullopt, false, "flagged", "attention"},
           {3, 1, 2, CheckExtent{3, 3}, false, "failing", "failing"},
           {3, 0, 0, std::nullopt, false, "clear", "withheld"},
           {3, 0, 0, CheckExtent{4, 3}, false, "clear", "withheld"},
           {3, 0, 0, CheckExtent{3, 3}, false, "clear", "certified"},
       }) {
    // Unavailability is a property of the definition and not an argument of make_check, hence a
    // changed copy for each case.
    RowDefinition d = def;
    d.unavailable = c.unavailable;
    const IntelCheck row = make_check(d, c.examined, c.failing, c.flagged, {}, c.extent);
    EXPECT_EQ(row.result, c.result) << c.examined << c.failing << c.flagged;
    EXPECT_EQ(row.certification, c.certification) << c.examined << c.failing << c.flagged;
  }
}

TEST(StatusRows, SortAndNeutraliseTheirFindings) {
  const std::string long_detail(1200, 'a');
  // The inputs are given out of order on purpose. The long one comes last but has rank -1, so it
  // must move to the front.
  const IntelCheck row = make_check({.id = "r", .label = "L", .concern = "C", .severity = "attention"}, 1, 0, 4,
                                    {{.detail = "\U0001F600 astral"},
                                     {.detail = "\uFFFD bmp"},
                                     {.detail = "run `x`", .authority = true},
                                     {.detail = long_detail, .file = "a|b.md", .rank = -1}});
  ASSERT_EQ(row.findings.size(), 4u);
  // By rank, then by UTF-16 code units: the surrogate pair of U+1F600 sorts before U+FFFD.
  EXPECT_EQ(row.findings[0].file, "a\uFF5Cb.md");
  // 1200 characters are cut to 1000 and an ellipsis is added after them, so the stored text is
  // 1001 characters long.
  EXPECT_EQ(row.findings[0].detail, std::string(1000, 'a') + "\u2026");
  // Marked as authority text, this detail keeps its backticks, while the pipe in the file name
  // above was replaced by U+FF5C.
  EXPECT_EQ(row.findings[1].detail, "run `x`");
  // U+1F600 is the pair D83D DE00 in UTF-16, and D83D is below FFFD. Comparing the UTF-8 bytes
  // would give the opposite order, since F0 is above EF.
  EXPECT_EQ(row.findings[2].detail, "\U0001F600 astral");
  EXPECT_EQ(row.findings[3].detail, "\uFFFD bmp");
  const nlohmann::json j = check_row_json(row);
  // Two ways of being empty in the JSON: an unset verified note is left out, while the empty note
  // and the headline clause are written as null.
  EXPECT_FALSE(j.contains("verifiedNote"));
  EXPECT_TRUE(j["emptyNote"].is_null());
  EXPECT_TRUE(j["headlineClause"].is_null());
}

TEST(StatusRows, RequiredDocumentsAreObservedByExactName) {
  TempDir dir;
  const fs::path brain = dir / ".ai";
  // The folder does not exist yet, and the answer is a plain false.
  EXPECT_FALSE(is_brain_folder(brain));
  write_file(brain / "CHANGELOG-DELTA.md", "x");
  // One required document is enough to recognise the folder, even with the other five missing.
  EXPECT_TRUE(is_brain_folder(brain));
  write_file(brain / "decisions-ledger.md", "x");
  // A folder with a required document's name must be reported as unreadable, not as present or
  // absent.
  fs::create_directories(brain / "PROJECT-BRAIN.md");
  const auto presence = required_documents_presence(brain);
  EXPECT_EQ(presence[0].state, "misnamed");
  EXPECT_EQ(presence[0].actual_name, "decisions-ledger.md");
  EXPECT_EQ(presence[1].state, "absent");
  EXPECT_EQ(presence[1].error_code, "ENOENT");
  EXPECT_EQ(presence[2].state, "unreadable");
  EXPECT_EQ(presence[2].error_code, "EISDIR");
  EXPECT_EQ(presence[5].state, "present");
  const std::string case_only =
      " instead \u2014 the two differ only by letter case. Morvik compares an enrolled name against the folder listing "
      "byte for byte, so this is reported the same way on every filesystem: a case-insensitive volume opens it and a "
      "case-sensitive one does not, and a repository that is green on one and red on the other is worse than either. "
      "Rename it back to \"DECISIONS-LEDGER.md\" \u2014 nothing here renamed it for you, because a check that quietly "
      "renamed a customer's file would be a write performed by a read-only command.";
  EXPECT_EQ(required_file_state_sentence(presence[0]),
            "is declared as \"DECISIONS-LEDGER.md\" and this folder carries \"decisions-ledger.md\"" + case_only);
  // Without a recorded name the sentence falls back to a placeholder, and the rest of its wording
  // stays the same.
  RequiredPresence unnamed = presence[0];
  unnamed.actual_name.reset();
  EXPECT_EQ(
      required_file_state_sentence(unnamed),
      "is declared as \"DECISIONS-LEDGER.md\" and this folder carries \"(a name differing only by case)\"" + case_only);
  const IntelCheck row = required_authority_check(brain);
  // Five of the six documents are not in order, and they split into three failing and two flagged.
  // CHANGELOG-DELTA.md is present and adds to neither.
  EXPECT_EQ(row.failing, 3u);
  EXPECT_EQ(row.flagged, 2u);
  EXPECT_EQ(row.findings[2].file, ".ai/PROJECT-BRAIN.md");  // blocking entries sort first
  EXPECT_EQ(row.findings[3].file, ".ai/CURRENT-REALITY.md");
}

TEST(StatusRows, ABrainFolderIsKnownByAFileOfItsOwnThatReadsWholeWhateverItsBytes) {
  constexpr std::uintmax_t mib = std::uintmax_t{1} << 20;
  struct Case {
    std::string label;
    std::function<void(const fs::path& brain)> make;
    bool brain;
    std::string ledger_state;
  };
  // Returns a maker that holds `size` by value, so it stays valid after this call. This capture is
  // why the case's `make` is a std::function. The empty file is written first because resize_file
  // needs an existing one; growing it fills it with zero bytes.
  const auto sized = [](std::uintmax_t size) {
    return [size](const fs::path& brain) {
      write_file(brain / "DECISIONS-LEDGER.md", "");
      fs::resize_file(brain / "DECISIONS-LEDGER.md", size);
    };
  };
  // The explicit length 5 keeps the zero byte in the first case, where a plain literal would end
  // after one byte. The limit is inclusive: 64 MiB, or 67108864 bytes, is present, and one byte
  // more makes the ledger unreadable and the folder no brain. The install stamp alone also marks a
  // brain, even when it is not JSON.
  for (const auto& c : std::vector<Case>{
           {"not text",
            [](const fs::path& b) { write_file(b / "DECISIONS-LEDGER.md", std::string("\xFF\0\xFE x", 5)); }, true,
            "present"},
           {"at the limit", sized(64 * mib), true, "present"},
           {"past the limit", sized(64 * mib + 1), false, "unreadable"},
           {"a folder", [](const fs::path& b) { fs::create_directories(b / "DECISIONS-LEDGER.md"); }, false,
            "unreadable"},
           {"only the stamp", [](const fs::path& b) { write_file(install_stamp_path(b.parent_path()), "not json"); },
            true, "absent"},
       }) {
    TempDir dir;
    const fs::path brain = dir / ".ai";
    fs::create_directories(brain);
    c.make(brain);
    EXPECT_EQ(is_brain_folder(brain), c.brain) << c.label;
    EXPECT_EQ(required_documents_presence(brain)[0].state, c.ledger_state) << c.label;
  }
}

// Inside a request that names its ledger, the document scan and the required documents' presence
// take the request's one reading of it, whatever the file became since; over their limits they
// answer as their own reads would. Once the request ends they read the file as it is.
TEST(StatusRows, TheStepsOfARequestTakeItsOneReadingOfTheLedger) {
  TempDir dir;
  const fs::path brain = dir / ".ai", ledger_file = brain / "DECISIONS-LEDGER.md";
  // Reduces the scan to one word about the ledger: the code it was skipped with, the name of its
  // authority class, a note that it was read without a class, or "not offered" when the scan lists
  // it in neither place.
  const auto ledger_document = [&] {
    const CorpusIndex index = scan_derivation_corpus(dir.path(), {".ai"});
    for (const ScanBoundary& skip : index.skips)
      if (skip.path == ".ai/DECISIONS-LEDGER.md") return skip.code;
    for (const CorpusDocument& doc : index.documents)
      if (doc.path == ".ai/DECISIONS-LEDGER.md") return doc.authority.name.value_or("read, no class");
    return std::string("not offered");
  };
  write_file(ledger_file, headed("Decisions"));
  {
    const ledger::LedgerReadings request(ledger_file);
    // This reading must come before the file is changed: it is the one the following steps are
    // expected to reuse.
    ASSERT_TRUE(ledger::read_ledger_file(ledger_file, morvik::fs::k_state_file_limit));
    write_file(ledger_file, "\xFF not text");
    EXPECT_EQ(ledger_document(), "CANONICAL");
    fs::remove(ledger_file);
    fs::create_directories(ledger_file);
    EXPECT_EQ(required_documents_presence(brain)[0].state, "present");
  }
  // The inner scope has ended and the request with it, so the folder now standing at the ledger's
  // path is seen.
  EXPECT_EQ(required_documents_presence(brain)[0].state, "unreadable");
  fs::remove(ledger_file);
  write_file(ledger_file, "\xFF not text");
  EXPECT_EQ(ledger_document(), "undecodable-file");

  // Past the document scan's limit (16 MiB), within the presence's (64 MiB).
  write_file(ledger_file, headed("Decisions"));
  fs::resize_file(ledger_file, (std::uintmax_t{16} << 20) + 1);
  for (const bool in_request : {false, true}) {
    // Emplaced inside the loop body, so the request ends with its iteration. The answers must be
    // the same with and without it.
    std::optional<ledger::LedgerReadings> request;
    if (in_request) request.emplace(ledger_file);
    EXPECT_EQ(ledger_document(), "unreadable-file") << in_request;
    EXPECT_EQ(required_documents_presence(brain)[0].state, "present") << in_request;
  }
}

TEST(StatusRows, RecordToolingAndUpgradeRowsWordTheirFindings) {
  // "Blocking" with a capital is not the word `blocking`, so the second finding lands in flagged
  // and leaves one failing. It still supplies the headline.
  const auto records = integrity_check(std::vector<LedgerFinding>{{"duplicate-record-id", "blocking", "dup", false},
                                                                  {"ledger-emptied", "Blocking", "empty", true}},
                                       true);
  EXPECT_EQ(records.failing, 1u);
  EXPECT_EQ(records.flagged, 1u);  // severity words are matched exactly
  EXPECT_TRUE(records.headline_clause->starts_with("Your decisions record has been emptied"));
  // An empty list means the record was looked at and nothing was found, which can be certified;
  // the missing list on the next line means it could not be looked at.
  EXPECT_EQ(integrity_check(std::vector<LedgerFinding>{}, true).certification, "certified");
  EXPECT_EQ(integrity_check(std::nullopt, true).certification, "unavailable");

  const auto surfaces = surface_against_record(records, surface_check(SurfaceReport{.wired = 0}));
  EXPECT_EQ(surfaces.empty_note, "no agent surface is wired to this brain yet");
  EXPECT_EQ(surfaces.failing, 0u);

  const auto core = tooling_check(std::vector<WiringCapability>{{"brain:correct", "broken-target", false, "gone"}});
  EXPECT_TRUE(core.headline_clause->ends_with("exists to do."));
  const auto two = tooling_check(std::vector<WiringCapability>{{"brain:a", "degraded", false, "a"},
                                                               {"brain:b", "broken-import", false, "b"},
                                                               {"brain:c", "verified", true, ""}});
  // The verified command is left out of the sentence but counts as examined, hence 2 here and 3
  // below. A broken `brain:correct` gets a headline of its own instead, as checked above.
  EXPECT_EQ(*two.headline_clause, "2 Morvik commands are wired but broken.");
  EXPECT_EQ(two.examined, 3u);

  // The versions are JavaScript numbers held as doubles, and 3.0 has to print as "v3", without a
  // decimal part.
  PendingUpgrade upgrade{.pending = true, .kind = "interrupted", .from = JsValue(3.0), .to = JsValue(4.0)};
  EXPECT_EQ(upgrade_state_check(upgrade).findings[0].detail,
            "An upgrade (v3 \u2192 v4) was interrupted before it finished. Run `brain:upgrade --apply` to complete or "
            "roll it back.");
  EXPECT_EQ(upgrade_state_check(upgrade).certification, "failing");
}

TEST(StatusRows, InstallIntegrityGradesTheManifest) {
  InstallHealth verified{.present = true, .state = "ok", .grade = "verified", .covered = 12};
  const auto clean = install_integrity_check(verified);
  EXPECT_EQ(clean.verified_note, "12 Morvik file(s) match the digests recorded when they were installed");
  // Matching digests earn a verified note but no certification.
  EXPECT_EQ(clean.certification, "not-applicable");

  InstallHealth stripped{.present = true, .state = "stripped", .grade = "broken"};
  const auto broken = install_integrity_check(stripped);
  ASSERT_EQ(broken.findings.size(), 1u);
  EXPECT_EQ(broken.findings[0].file, "tools/brain/brain-kit.json");
  EXPECT_TRUE(broken.headline_clause->starts_with("The install manifest's digest map has been emptied"));

  // One corrupt and one retired file: the corrupt one fails and makes the row blocking despite the
  // verified grade, the retired one is just flagged, and examined stays at 1.
  InstallHealth mixed{.present = true, .state = "ok", .grade = "verified", .corrupt = {"a.mjs"}, .retired = {"b.mjs"}};
  const auto row = install_integrity_check(mixed);
  EXPECT_EQ(row.severity, "blocking");
  EXPECT_EQ(row.failing, 1u);
  EXPECT_EQ(row.flagged, 1u);
  EXPECT_EQ(row.examined, 1u);

  // Without recorded digests there is nothing to compare, so the note has to say outright that
  // integrity was not verified.
  InstallHealth source{.present = true, .state = "no-digests", .grade = "presence-only"};
  EXPECT_TRUE(install_integrity_check(source).empty_note->starts_with("integrity was NOT verified \u2014"));
}

}  // namespace
}  // namespace morvik::engine
