// Whether the agent surfaces carry the record, judged on a real repository wired by the applier and
// then changed the ways a person or an accident changes it: each verdict with its headline, its
// reading and whether it certifies.

#include "engine/core/checks/surface_coverage.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "engine/core/checks/surface_test_support.hpp"
#include "engine/core/surfaces/managed_block.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;
using surface_test::k_now;
using surface_test::WiredRepo;

// Cuts the managed block out, both markers included, and leaves the rest of the file alone, so the
// file stays there but carries nothing. Both markers must be in the text: with no start marker the
// erase is asked to begin at npos and throws std::out_of_range.
void strip_block(const WiredRepo& repo, std::string_view rel) {
  std::string text = repo.text(rel);
  const auto start = text.find(k_mark_start);
  const auto end = text.find(k_mark_end) + k_mark_end.size();
  repo.put(rel, text.erase(start, end - start));
}

// The chained assignment fills both request lists with the one tool, so the string is moved from
// once. Adopting again with an exclusion does not take the block out of the excluded file, which
// is why the cases below that want it gone strip it as well.
void exclude(const WiredRepo& repo, std::string tool) {
  AdoptRequest request;
  request.exclude = request.requested_exclude = {std::move(tool)};
  repo.adopt(request);
}

TEST(SurfaceCoverage, EachStateOfARepositoryHasItsVerdictHeadlineAndReading) {
  // The headline in line must match in full, while reading_starts is a prefix of a longer text.
  // certified is compared as an optional, so std::nullopt asks for no answer at all, which is not
  // the same as false.
  struct Case {
    std::string verdict;
    std::function<void(const WiredRepo&)> change;
    std::string line;
    std::string reading_starts;
    std::optional<bool> certified;
  };
  // A change starts from a wired repository with 1 commitment, carried by CLAUDE.md and AGENTS.md,
  // and 10 declared projections, of which 8 belong to tools not in use. The counts in the expected
  // texts follow from that: stripping CLAUDE.md alone leaves 1 of 2.
  const std::vector<Case> cases{
      {"optional-absent", [](const WiredRepo&) {},
       "your record reaches your agents through 2 of the 2 projections this repository uses (10 declared; 8 for "
       "tools this repository does not use)",
       "2 of the 2 projections this repository is configured for carry your record, and all 1 commitment in force is "
       "inside the presented block.",
       true},
      {"coverage-partial-presence",
       [](const WiredRepo& r) {
         // The limit goes in before the second adopt, so the blocks are written under it. With D-2
         // there are 2 commitments and room for 1, so both files still carry the record and 1
         // commitment is left outside.
         r.put("tools/brain/brain-kit.json", "{\"brainRoot\": \".ai\", \"presenceLimit\": 1}\n");
         r.add_record("D-2", "Ship on Fridays");
         r.adopt();
       },
       "your record reaches your agents through 2 projections, and 1 of your 2 commitments is outside the presented "
       "block",
       // Two spaces after the code span: the joining writes one on each side of a lone space piece.
       "2 declared projections carry your record, and 1 of the 2 commitments in force in `.ai/DECISIONS-LEDGER.md`  "
       "is inside the presented block. The other 1 binds and is in front of nobody",
       std::nullopt},
      {"coverage-partial-projections", [](const WiredRepo& r) { strip_block(r, "CLAUDE.md"); },
       "your record reaches your agents through 1 of the 2 projections this repository uses, and 1 of them does not "
       "carry it",
       "1 of the 2 projections this repository is configured for carries your record. 1 does not, so an agent "
       "reading that surface is told nothing about 1 commitment that bind here.",
       std::nullopt},
      {"uncovered",
       [](const WiredRepo& r) {
         // Both files stay on disk without a block, so these are projections that carry nothing
         // rather than projections that are absent; the next case deletes CLAUDE.md to get the
         // other verdict.
         strip_block(r, "CLAUDE.md");
         strip_block(r, "AGENTS.md");
       },
       "NOTHING carries your record, and no exclusion of yours explains it",
       "1 commitment is in force in `.ai/DECISIONS-LEDGER.md`, and NO declared agent projection carries it. 2 "
       "projections are configured for tools this repository uses, this install has run the adopt command, and none",
       std::nullopt},
      {"obligation-absent",
       [](const WiredRepo& r) {
         fs::remove(r.root / "CLAUDE.md");
         strip_block(r, "AGENTS.md");
       },
       "NOTHING carries your record \u2014 1 projection file this repository uses is not there",
       "1 commitment is in force in `.ai/DECISIONS-LEDGER.md`, and the projection file that would carry it is not "
       "there: CLAUDE.md. This run established that absence \u2014 it did not merely fail to read the file.",
       std::nullopt},
      {"excluded-still-covered",
       [](const WiredRepo& r) {
         // exclude adopts again, so the strip has to follow it to have the last word on the file.
         exclude(r, "claude");
         strip_block(r, "CLAUDE.md");
       },
       "your record reaches your agents through 1 projection, and you have opted out of 1",
       "1 declared projection carries your record. You opted out of 1 tool, which is honoured", true},
      {"excluded-not-covered",
       [](const WiredRepo& r) {
         exclude(r, "claude");
         strip_block(r, "CLAUDE.md");
         strip_block(r, "AGENTS.md");
       },
       "NOTHING carries your record, and you have opted out of 1 of the 10 declared projections",
       "1 commitment is in force in `.ai/DECISIONS-LEDGER.md`, and NO declared agent projection carries it. You opted "
       "out of 1 tool, which is your decision and is honoured, and the projections you did not opt out of",
       std::nullopt},
      {"obligation-unreadable", [](const WiredRepo& r) { fs::create_directories(r.root / "GEMINI.md"); },
       "1 projection this repository uses is present and could not be read, so coverage is unestablished rather than "
       "failing",
       "1 declared projection this repository is configured for is present and could not be read: GEMINI.md.",
       std::nullopt},
      {"traversal-loss",
       [](const WiredRepo& r) {
         morvik::testing::write_file(r.dir / "elsewhere.md", "# Elsewhere\n");
         // create_symlink fails on a path that exists, so the real CLAUDE.md goes first. The
         // link's target sits in r.dir, outside r.root, and does exist, so the case turns on where
         // the path leads and not on a broken link.
         fs::remove(r.root / "CLAUDE.md");
         fs::create_symlink(r.dir / "elsewhere.md", r.root / "CLAUDE.md");
       },
       "1 declared projection path resolves outside this repository and was not followed",
       "1 declared projection path \u2014 CLAUDE.md \u2014 resolves to somewhere outside this repository",
       std::nullopt},
      {"no-obligations",
       [](const WiredRepo& r) {
         // A heading row and its separator with no rows below: the record is present and readable
         // and holds 0 commitments, which differs from the deleted ledger in the last case.
         r.put(".ai/DECISIONS-LEDGER.md", "# Decisions\n\n| ID | Decision | Rationale | Status |\n|---|---|---|---|\n");
       },
       "no commitment is in force yet, so nothing needs to reach an agent",
       "Your record at `.ai/DECISIONS-LEDGER.md` is here and nothing in it is in force yet", std::nullopt},
      {"record-not-establishable",
       [](const WiredRepo& r) {
         // The NUL byte is built by count because a "\0" literal would be taken as an empty C
         // string and append nothing.
         r.put(".ai/DECISIONS-LEDGER.md", r.text(".ai/DECISIONS-LEDGER.md") + std::string(1, '\0'));
       },
       "the decisions record cannot be read, so coverage cannot be established",
       "The decisions record at `.ai/DECISIONS-LEDGER.md` is present but cannot be read as a record", std::nullopt},
      {"no-record", [](const WiredRepo& r) { fs::remove(r.root / ".ai/DECISIONS-LEDGER.md"); },
       "there is no decisions record here to project", "There is no decisions record at `.ai/DECISIONS-LEDGER.md`",
       std::nullopt},
  };
  for (const Case& c : cases) {
    // A fresh repository for each case keeps one change from reaching the next.
    WiredRepo repo;
    c.change(repo);
    const CoverageAssessment a = assess_surface_coverage(repo.root, k_now);
    EXPECT_EQ(a.reading, c.verdict) << c.verdict;
    EXPECT_EQ(a.line, c.line) << c.verdict;
    EXPECT_TRUE(a.detail.starts_with(c.reading_starts)) << c.verdict << "\n" << a.detail;
    EXPECT_EQ(assessment_certified(a), c.certified) << c.verdict;
    const nlohmann::json health = report_surface_coverage(a);
    EXPECT_EQ(health["reading"], c.verdict);
    EXPECT_EQ(health["coverageSeverity"], presence_severity(a.presence));
  }
}

TEST(SurfaceCoverage, AnExcludedSurfaceStillCarryingABlockIsCountedApartAndReported) {
  WiredRepo repo;
  exclude(repo, "claude");
  const CoverageAssessment a = assess_surface_coverage(repo.root, k_now);
  const nlohmann::json coverage = surface_coverage_json(a.coverage);
  // The excluded file leaves the configured list though its block is still there, so governed is 1
  // and the block is listed apart.
  EXPECT_EQ(coverage["configured"], nlohmann::json::array({"AGENTS.md"}));
  EXPECT_EQ(coverage["excludedCarrying"], nlohmann::json::array({"CLAUDE.md"}));
  EXPECT_EQ(report_surface_coverage(a)["governed"], 1);
  const auto findings = report_surface_projection(repo.root, k_now);
  // One finding in all: AGENTS.md is wired as expected and adds none.
  ASSERT_EQ(findings.size(), 1U);
  EXPECT_EQ(findings[0].kind, "surface-excluded-but-wired");
  EXPECT_TRUE(findings[0].detail.starts_with(
      "CLAUDE.md still carries a managed brain:adapter block that currently matches your record, and "
      "tools/brain/brain-kit.json records that you opted out of projecting to that tool."))
      << findings[0].detail;
}

TEST(SurfaceCoverage, MoreCommitmentsThanTheBoundBlocksAndSaysHowManyReachNobody) {
  WiredRepo repo;
  // Ids 2 to 14 add 13 commitments to the 1 already there, giving 14; with no limit set the bound
  // is 12, so 2 are left out.
  for (int i = 2; i <= 14; ++i) repo.add_record("D-" + std::to_string(i), "Rule " + std::to_string(i));
  repo.adopt();
  std::vector<SurfaceReaderFinding> findings = presence_limit_findings(repo.root, k_now);
  ASSERT_EQ(findings.size(), 1U);
  EXPECT_EQ(findings[0].kind, "presence-bound-exceeded");
  EXPECT_TRUE(findings[0].detail.starts_with(
      "14 commitments are in force in .ai/DECISIONS-LEDGER.md and only 12 of them reach your agents. The other 2 are "
      "still binding and are in front of nobody: no agent will see them"))
      << findings[0].detail;
}

}  // namespace
}  // namespace morvik::engine
