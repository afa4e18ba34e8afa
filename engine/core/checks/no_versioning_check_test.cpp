// The no-versioning guard over small fixture repositories: names, numbered siblings, document
// lines, declarations, markers, roots and the guard's answers.

#include "engine/core/checks/no_versioning_check.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "engine/core/ledger/ledger_file.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using morvik::testing::TempDir;
using morvik::testing::write_file;

// Flattens findings to "path:line rule" in the scan's own order, so a comparison checks order as
// well as content. The rule is cut before " (", which drops the explanation a rule may carry:
// "v-integer (terminal in ..." becomes "v-integer". A rule without " (" stays whole, since find
// then gives npos.
std::vector<std::string> finding_lines(const NoVersioningScan& scan) {
  std::vector<std::string> out;
  for (const NoVersioningFinding& f : scan.findings)
    out.push_back(f.path + ":" + std::to_string(f.line) + " " + f.rule.substr(0, f.rule.find(" (")));
  return out;
}

// Keeps code and path and leaves out the evidence, so two boundaries of one document can look
// alike here; tests that care tell them apart by index.
std::vector<std::string> boundary_lines(const NoVersioningScan& scan) {
  std::vector<std::string> out;
  for (const ScanBoundary& b : scan.boundaries) out.push_back(b.code + " " + b.path);
  return out;
}

TEST(NoVersioningScan, NamesSiblingsAndLinesOfABrain) {
  TempDir dir;
  const fs::path repo = dir.path();
  fs::create_directories(repo / "tools" / "brain");
  // Three entries, of which two are expected back as malformed. V8 still takes effect despite the
  // spaces around its reason.
  write_file(repo / "tools" / "brain" / "brain-kit.json",
             R"({"legitimateNames": [{"name": "V8", "reason": "  the engine  "}, {"name": "9lives", "reason": "x"},
                                     {"name": "Mk2", "reason": " "}]})");
  const fs::path docs = repo / ".ai" / "docs";
  write_file(docs / "guide.md", "# Guide\n");
  // Draws two findings, one for the name alone and one for standing beside guide.md. notes-ii.md
  // below draws just the sibling finding: "ii" counts as succession next to notes.md but is no
  // versioned name by itself.
  write_file(docs / "guide-v2.md", "# Guide\n");
  write_file(docs / "notes.md", "# Notes\n");
  write_file(docs / "notes-ii.md", "# Notes\n");
  write_file(docs / "api.md", "# Api\n");
  // A longer name is not enough for a pair: "reference" does not read as succession, so nothing is
  // expected for this file.
  write_file(docs / "api-reference.md", "# Api reference\n");
  // The superseded standing is what keeps plan2.md from being reported beside this document.
  write_file(docs / "plan.md", "# Plan\n\n**Standing:** Superseded\n");
  write_file(docs / "plan2.md", "# Plan\n");
  // Extensions are counted without regard to case, so this file and the next share one ".png"
  // boundary with a count of 2. That count needs a file system that keeps the two names apart.
  write_file(docs / "diagram.PNG", "png");
  write_file(docs / "diagram.png", "png");
  write_file(docs / "Makefile", "all:\n");
  write_file(docs / "lines.md",
             "the v2 plan\nrequires node v18\ncall /api/v2/users\nthe V8 engine\n"
             "see version 2 here\nthe v3 draft <!-- no-versioning:allow-line kept for history -->\n"
             "quiet line <!-- no-versioning:allow-line -->\n```\nfenced v4\n```\n"
             "<!-- no-versioning:allowXYZ -->\n");
  // The file marker covers the name as well as the lines: neither "exempt-v2" nor "v9" is
  // reported, and one boundary stands for the whole document.
  write_file(docs / "exempt-v2.md", "<!-- no-versioning:allow \u2014 cites forbidden examples -->\nthe v9 copy\n");
  // In UTF-8 the byte E9 opens a three-byte sequence, which the newline cannot continue, so the
  // document does not decode.
  write_file(docs / "latin1.md", "caf\xe9\n");

  // The install stamp lies outside the scanned root, yet its problems are reported, ahead of
  // anything found under ".ai".
  const NoVersioningScan scan = scan_no_versioning_corpus(repo, {".ai"});
  ASSERT_FALSE(scan.error);
  // A document's malformed markers come before its lines; documents are read in the walk's name order.
  EXPECT_EQ(finding_lines(scan), (std::vector<std::string>{
                                     "tools/brain/brain-kit.json:0 malformed legitimate-name declaration",
                                     "tools/brain/brain-kit.json:0 malformed legitimate-name declaration",
                                     ".ai/docs/guide-v2.md:0 v-integer",
                                     ".ai/docs/guide-v2.md:0 parallel successor",
                                     ".ai/docs/notes-ii.md:0 parallel successor",
                                     ".ai/docs/lines.md:11 malformed marker",
                                     ".ai/docs/lines.md:1 v-integer",
                                     ".ai/docs/lines.md:5 version-integer",
                                     ".ai/docs/lines.md:9 v-integer",
                                 }));
  // Index 3 follows from the list above: two declarations, then the name finding of guide-v2.md,
  // then its sibling finding. Adding a fixture that sorts earlier shifts these indices.
  EXPECT_EQ(scan.findings[3].detail,
            "guide-v2.md sits beside guide.md in .ai/docs \u2014 the residue \u201cv2\u201d reads as succession; "
            "supersede the old document or fold the change into it");
  EXPECT_NE(scan.findings[4].detail.find("\u201cii\u201d"), std::string::npos);
  EXPECT_EQ(boundary_lines(scan), (std::vector<std::string>{
                                      "extension-not-scanned .ai",
                                      "extension-not-scanned .ai",
                                      "marker-suppressed-file .ai/docs/exempt-v2.md",
                                      "undecodable-file .ai/docs/latin1.md",
                                      "external-pin-recognised .ai/docs/lines.md",
                                      "external-pin-recognised .ai/docs/lines.md",
                                      "declared-legitimate-name .ai/docs/lines.md",
                                      "marker-suppressed-line .ai/docs/lines.md",
                                  }));
  // Punctuation orders before letters, and "." before "(".
  EXPECT_EQ(scan.boundaries[0].evidence, Json({{"extension", ".png"}, {"files", 2}}));
  EXPECT_EQ(scan.boundaries[1].evidence, Json({{"extension", "(no extension)"}, {"files", 1}}));
  // The reason is the marker's text without the dash that introduces it.
  EXPECT_EQ(scan.boundaries[2].evidence["reason"], "cites forbidden examples");
  // The identity is what the number belongs to: "node" for "node v18", and "/api" for
  // "/api/v2/users" below.
  EXPECT_EQ(scan.boundaries[4].evidence["identity"], "node");
  EXPECT_EQ(scan.boundaries[5].evidence["identity"], "/api");
  EXPECT_EQ(scan.boundaries[6].evidence["reason"], "the engine");
  EXPECT_EQ(scan.boundaries[7].evidence["withheld"], 1);
}

TEST(NoVersioningScan, ABaseIsPairedWithEverySuccessorInTheFoldersOrder) {
  TempDir dir;
  const fs::path docs = dir.path() / ".ai" / "docs";
  for (const char* name : {"guide.md", "guide-2.md", "guide-3.md", "Guide-ii.md", "guidebook.md", "guide2.md"})
    write_file(docs / name, "# Guide\n");
  // There is no tools/brain here, so no declaration adds a finding and the list holds pairs alone.
  const NoVersioningScan scan = scan_no_versioning_corpus(dir.path(), {".ai"});
  std::vector<std::string> details;
  // Cutting at the dash keeps the two file names and the folder, and drops the residue and the
  // advice.
  for (const NoVersioningFinding& f : scan.findings) details.push_back(f.detail.substr(0, f.detail.find(" \u2014")));
  // Names differing in case alone are paired; "guidebook" is no successor.
  EXPECT_EQ(details, (std::vector<std::string>{
                         "Guide-ii.md sits beside guide.md in .ai/docs", "guide-2.md sits beside guide.md in .ai/docs",
                         "guide-3.md sits beside guide.md in .ai/docs", "guide2.md sits beside guide.md in .ai/docs"}));
}

// Names that read alike once lowered ("01-" is an ordering, not a part of the name) are never one
// another's successors, however many a folder holds; each of them still meets the successors.
TEST(NoVersioningScan, NamesThatReadAlikeAreNoSuccessorsOfOneAnother) {
  TempDir dir;
  const fs::path docs = dir.path() / ".ai" / "docs";
  // The first three all reduce to "guide", so guide-2.md is reported once against each, giving
  // three findings for one file. guide.md and GUIDE.md must be able to exist side by side for
  // this.
  for (const char* name : {"guide.md", "01-guide.md", "GUIDE.md", "guide-2.md"}) write_file(docs / name, "# Guide\n");
  const NoVersioningScan scan = scan_no_versioning_corpus(dir.path(), {".ai"});
  std::vector<std::string> details;
  for (const NoVersioningFinding& f : scan.findings) details.push_back(f.detail.substr(0, f.detail.find(" \u2014")));
  // The bases come in byte order: "0" before "G" before "g".
  EXPECT_EQ(details, (std::vector<std::string>{"guide-2.md sits beside 01-guide.md in .ai/docs",
                                               "guide-2.md sits beside GUIDE.md in .ai/docs",
                                               "guide-2.md sits beside guide.md in .ai/docs"}));
}

// Enough documents that their lines are scanned on several threads: what each gives still comes
// in the walk's order, a document the names' verdicts read first included.
TEST(NoVersioningScan, ManyDocumentsComeTogetherInWalkOrder) {
  TempDir dir;
  const fs::path docs = dir.path() / ".ai" / "many";
  std::vector<std::string> findings, boundaries;
  for (char a = 'a'; a <= 'd'; ++a)
    for (char b = 'a'; b <= 't'; ++b) {
      // The loops build names in ascending order, the order of the walk, so the expected lists can
      // simply be appended to.
      const std::string name = std::string("page-") + a + b + ".md";
      const std::string rel = ".ai/many/" + name;
      // Runs from 0 to 79. The special values 7, 13 and 21 are not multiples of 5, so the first
      // branch does not swallow them.
      const int k = (a - 'a') * 20 + (b - 'a');
      std::string text = "# Page\nquiet line\n";
      if (k % 5 == 0) {
        // The same line, at a line of its own in each document.
        text += std::string(static_cast<std::size_t>(k % 3), '\n') + "the v2 plan\n";
        findings.push_back(rel + ":" + std::to_string(3 + k % 3) + " v-integer");
      } else if (k == 7) {
        text = "<!-- no-versioning:allow -->\nthe v2 plan\n";
        boundaries.push_back("marker-suppressed-file " + rel);
      } else if (k == 13) {
        text += "the v3 draft <!-- no-versioning:allow-line -->\n";
        boundaries.push_back("marker-suppressed-line " + rel);
      } else if (k == 21) {
        // The "v2" is expected to go unreported: a document that does not decode gives its
        // boundary and no line findings.
        text = "caf\xe9 v2\n";
        boundaries.push_back("undecodable-file " + rel);
      }
      write_file(docs / name, text);
    }
  write_file(docs / "plan.md", "# Plan\n**Standing:** Superseded\nthe v5 plan\n");
  write_file(docs / "plan2.md", "# Plan\n");
  findings.push_back(".ai/many/plan.md:3 v-integer");
  // A document long enough that its lines are read in pieces, first in the walk: what its lines
  // give comes in their order, each with its own line.
  std::string long_text = "# Long\n";
  std::vector<std::string> long_findings, long_boundaries;
  for (int n = 2; n <= 6000; ++n) {
    if (n % 137 == 0) {
      long_text += "the v2 plan\n";
      long_findings.push_back(".ai/many/long.md:" + std::to_string(n) + " v-integer");
    } else if (n % 1009 == 0) {
      long_text += "the v3 draft <!-- no-versioning:allow-line -->\n";
      long_boundaries.push_back("marker-suppressed-line .ai/many/long.md");
    } else {
      long_text += "a quiet line of prose\n";
    }
  }
  write_file(docs / "long.md", long_text);
  // "long.md" sorts before "page-aa.md", so its results go in front of those already gathered.
  findings.insert(findings.begin(), long_findings.begin(), long_findings.end());
  boundaries.insert(boundaries.begin(), long_boundaries.begin(), long_boundaries.end());
  const NoVersioningScan scan = scan_no_versioning_corpus(dir.path(), {".ai"});
  ASSERT_FALSE(scan.error);
  EXPECT_EQ(finding_lines(scan), findings);
  EXPECT_EQ(boundary_lines(scan), boundaries);
}

// Enough numbered pairs that their documents' standings are read on several threads: a pair is
// left out when either side is superseded, whichever reads first.
TEST(NoVersioningScan, ManyPairsLeaveOutEverySupersededSide) {
  TempDir dir;
  const fs::path docs = dir.path() / ".ai" / "pairs";
  std::vector<std::string> successors;
  for (int k = 0; k < 40; ++k) {
    // The letter repeats after 26, and the digit keeps the names distinct: k = 1 gives "topicb0"
    // and k = 27 gives "topicb1".
    const std::string base = "topic" + std::string(1, static_cast<char>('a' + k % 26)) + std::to_string(k / 26);
    // Covers the four combinations: k = 0 both sides, k = 3 the base, k = 5 the successor, k = 1
    // neither. Of the 40 pairs, 19 have a superseded side and 21 must be reported.
    const bool base_superseded = k % 3 == 0, successor_superseded = k % 5 == 0;
    write_file(docs / (base + ".md"), base_superseded ? "# T\n**Standing:** Superseded\n" : "# T\n");
    write_file(docs / (base + "-v2.md"), successor_superseded ? "# T\n**Standing:** Superseded\n" : "# T\n");
    if (!base_superseded && !successor_superseded) successors.push_back(base + "-v2.md");
  }
  // The loop makes "topicz0" before "topica1", which is not name order. Both lists are sorted, so
  // this test checks membership and leaves order to others.
  std::ranges::sort(successors);
  const NoVersioningScan scan = scan_no_versioning_corpus(dir.path(), {".ai"});
  ASSERT_FALSE(scan.error);
  std::vector<std::string> paired;
  // The "-v2" names can draw a finding of their own, as guide-v2.md does above, so the sibling
  // rule is picked out by its prefix.
  for (const NoVersioningFinding& f : scan.findings)
    if (f.rule.starts_with("parallel successor")) paired.push_back(f.path.substr(f.path.rfind('/') + 1));
  std::ranges::sort(paired);
  EXPECT_EQ(paired, successors);
}

TEST(NoVersioningScan, DeclarationStatesAndARootThatIsAFile) {
  struct Case {
    std::string_view stamp;  // "-" for no tools/brain at all, "" for tools/brain without a stamp
    std::string_view state;
  };
  for (const Case& c : std::initializer_list<Case>{{"-", "no-install"},
                                                   {"", "absent"},
                                                   {"[1, 2, 3]", "not-an-object"},
                                                   {"{", "invalid-json"},
                                                   {"{\"a\": 1, \"a\": 2}", "duplicate-keys"},
                                                   {"{}", "parsed"}}) {
    TempDir dir;
    if (c.stamp != "-") fs::create_directories(dir / "tools" / "brain");
    if (!c.stamp.empty() && c.stamp != "-")
      write_file(dir / "tools" / "brain" / "brain-kit.json", std::string(c.stamp));
    const DeclaredNames d = read_declared_legitimate_names(dir.path());
    EXPECT_EQ(d.state, c.state) << c.stamp;
    if (c.state == "not-an-object") {
      EXPECT_EQ(d.detail, "the file parsed as JSON but holds an array of 3 item(s), not a configuration object.");
    }
    // With no roots given, whatever the scan returns comes from the declaration alone.
    const NoVersioningScan scan = scan_no_versioning_corpus(dir.path(), {});
    // A stamp that is present but unusable is one finding. A missing stamp inside tools/brain is
    // one boundary, and no tools/brain at all is silent.
    const bool finding = c.state != "no-install" && c.state != "absent" && c.state != "parsed";
    EXPECT_EQ(scan.findings.size(), finding ? 1U : 0U) << c.stamp;
    EXPECT_EQ(scan.boundaries.size(), c.state == "absent" ? 1U : 0U) << c.stamp;
  }
  TempDir dir;
  write_file(dir / "notes.md", "the v2 plan\n");
  // Unlike a root that does not exist, which is skipped, a root that exists but is no folder stops
  // the scan with an error.
  const NoVersioningScan scan = scan_no_versioning_corpus(dir.path(), {"notes.md"});
  ASSERT_TRUE(scan.error);
  EXPECT_EQ(*scan.error, "ENOTDIR: not a directory, scandir '" + (dir / "notes.md").string() + "'");
}

// Inside a request that names its ledger, the scan reads the ledger's lines from the request's one
// reading of it: what the file became since is not seen, and a ledger it would refuse on its own
// (not text, over its limit) it refuses the same way.
TEST(NoVersioningScan, ReadsTheLedgerOfARequestFromItsOneReading) {
  // Gives a refusal without a report a fixed text, so runs can be compared as strings whatever the
  // outcome.
  const auto report = [](const fs::path& repo) {
    const GuardRun run = check_no_versioning(repo, {"--json"});
    return run.report ? run.report->dump() : std::string("no report");
  };
  // In turn: a ledger with a finding, one starting with a byte that UTF-8 never uses, and one of
  // 16 MiB plus 12 bytes, which is past the size limit.
  for (const std::string& ledger : {std::string("# Decisions\n\nthe v2 plan\n"), std::string("\xff not text\n"),
                                    std::string("the v2 plan\n") + std::string(16U << 20, 'a')}) {
    TempDir dir;
    const fs::path file = dir / ".ai" / "DECISIONS-LEDGER.md";
    write_file(dir / ".ai" / "00_NAVIGATION.md", "# Navigation\n");
    write_file(file, ledger);
    // Must be taken before the request below exists, so that it reflects a reading the scan made
    // by itself.
    const std::string alone = report(dir.path());
    // Has to stay a named object: the reports below depend on it being alive until the end of the
    // loop body.
    const ledger::LedgerReadings request(file);
    EXPECT_EQ(report(dir.path()), alone) << ledger.size();
    // A fresh reading would now find "v3" in a short, valid text, so an unchanged report shows
    // that the request's reading was used.
    write_file(file, "the v3 plan\n");
    EXPECT_EQ(report(dir.path()), alone) << ledger.size();
  }
}

TEST(NoVersioningGuard, AnswersRefusalsAndRoots) {
  TempDir dir;
  write_file(dir / "docs" / "guide-v2.md", "# Guide\n");
  write_file(dir / "docs" / "report-v3.md", "# Report\n");
  write_file(dir / "clean" / "a.md", "# A\n");
  write_file(dir / "clean" / "b.txt", "b\n");
  write_file(dir / "lost" / "latin1.md", "caf\xe9\n");

  // Help wins over an unknown word, whereas the unknown word beside --json is refused without a
  // report.
  EXPECT_EQ(check_no_versioning(dir.path(), {"--help", "--bogus"}).exit, 0U);
  const GuardRun refused = check_no_versioning(dir.path(), {"--json", "--bogus"});
  EXPECT_EQ(refused.exit, 1U);
  EXPECT_FALSE(refused.report);
  ASSERT_EQ(refused.lines.size(), 2U);
  EXPECT_TRUE(refused.lines[0].ends_with(" It takes --json, -h, --help.")) << refused.lines[0];

  // A root named twice is scanned once: two findings, not four, and so three lines with the
  // heading.
  GuardRun run = check_no_versioning(dir.path(), {"docs", "docs"});
  EXPECT_EQ(run.exit, 1U);
  ASSERT_EQ(run.lines.size(), 3U);
  EXPECT_EQ(run.lines[0], "check:no-versioning FAILED \u2014 2 versioned reference(s) in docs:");
  EXPECT_TRUE(run.lines[1].starts_with("  docs/guide-v2.md:0  [v-integer (terminal in the governed name"))
      << run.lines[1];

  // One missing root is enough to block the run, even though "clean" exists and holds nothing to
  // report.
  run = check_no_versioning(dir.path(), {"clean", "notes/old"});
  EXPECT_EQ(run.lines, std::vector<std::string>{"check:no-versioning \u2014 nothing scanned for: 1 named root(s) do "
                                                "not exist and were NOT scanned (notes/old). This is not a pass; "
                                                "check the path(s)."});
  EXPECT_EQ(run.exit, 1U);

  run = check_no_versioning(dir.path(), {"--json", "gone", "away"});
  ASSERT_TRUE(run.report);
  EXPECT_EQ((*run.report)["verdict"], "blocking");
  EXPECT_EQ((*run.report)["scanned"], Json({{"unit", "roots"}, {"count", 0}, {"names", Json::array()}}));
  // One finding for each missing root, while the scanned count stays 0.
  EXPECT_EQ((*run.report)["findings"].size(), 2U);

  // An extension the scan does not read is coverage; a document it cannot decode is attention.
  run = check_no_versioning(dir.path(), {"--json", "clean"});
  EXPECT_EQ(run.exit, 0U);
  EXPECT_EQ((*run.report)["findings"][0]["severity"], "coverage");
  // Categories without findings are still listed with zero, and the coverage entry above is
  // counted in none of them.
  EXPECT_EQ((*run.report)["categories"],
            Json({{"versioned-reference", 0}, {"declaration-problem", 0}, {"configuration-problem", 0}}));
  run = check_no_versioning(dir.path(), {"--json", "lost"});
  EXPECT_EQ(run.exit, 2U);
  EXPECT_EQ((*run.report)["coverageLost"], 1);
  EXPECT_EQ(check_no_versioning(dir.path(), {"lost"}).exit, 2U);

  // Without named roots the located brain is scanned.
  write_file(dir / ".ai" / "plan-v2.md", "# Plan\n");
  // The versioned names under docs still exist, but ".ai" is now the one root scanned, so the
  // first finding comes from there.
  run = check_no_versioning(dir.path(), {"--json"});
  EXPECT_EQ((*run.report)["scanned"]["names"], Json::array({".ai"}));
  EXPECT_EQ((*run.report)["findings"][0]["path"], ".ai/plan-v2.md");
}

}  // namespace
}  // namespace morvik::engine
