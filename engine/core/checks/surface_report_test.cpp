// What the status report reads of the agent surfaces: the findings of the scan and the reporters with
// the wired and unreadable counts, the presence bound the stamp sets, text outside a region this
// install wrote outright, and the headline sentences that sum the findings up.

#include "engine/core/checks/surface_report.hpp"

#include <gtest/gtest.h>

#include "engine/core/checks/surface_scan.hpp"
#include "engine/core/checks/surface_test_support.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;
using surface_test::k_now;
using Texts = std::vector<std::string>;

// Joins kind and severity in list order, so one comparison against a Texts value checks which
// findings came out, how each is graded and their order.
Texts codes(const std::vector<SurfaceFinding>& findings) {
  Texts out;
  for (const SurfaceFinding& f : findings) out.push_back(f.kind + ":" + f.severity);
  return out;
}

// Runs the report twice on one repository: first as wired, where two surfaces count and nothing is
// found, then after three separate kinds of damage, so the second list can be traced back to the
// edits below.
TEST(SurfaceReport, CountsWiredSurfacesAndGathersTheScanAndTheReporters) {
  surface_test::WiredRepo repo;
  auto report = read_surface_adapter_blocks(repo.root, k_now);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->wired, 2U);
  EXPECT_EQ(report->surfaces_unreadable, 0U);
  EXPECT_EQ(codes(report->findings), Texts{});

  // The edit changes a commitment's wording inside the managed block. The quoted text must be
  // present in the fixture, because replace() throws std::out_of_range when find() returns npos.
  std::string agents = repo.text("AGENTS.md");
  agents.replace(agents.find("\u201cUse tabs\u201d"), std::string("\u201cUse tabs\u201d").size(),
                 "\u201cUse spaces\u201d");
  repo.put("AGENTS.md", agents);
  // A directory under the name of a surface file gives a path that exists but has no text to read,
  // which accounts for the single unreadable surface expected below.
  fs::create_directories(repo.root / "GEMINI.md");
  // D-2 is in force, but its Reason ends in U+202E, a bidirectional override. The record therefore
  // counts as binding while its content may not be written into a surface.
  repo.put(".ai/DECISIONS-LEDGER.md",
           repo.text(".ai/DECISIONS-LEDGER.md") +
               "\n### D-2 \u2014 Quote it\n\n- **Status:** locked \u2014 note\n- "
               "**Warrant:** **decided** \u2014 note\n- **Now held:** Quote it\n- "
               "**Reason:** because\u202e\n- **Recorded by:** Ana \u2014 **Standing:** Lead\n");
  report = read_surface_adapter_blocks(repo.root, k_now);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->surfaces_unreadable, 1U);
  // AGENTS.md was edited, so it cannot be an older projection that lacks D-2; CLAUDE.md only lags;
  // and with GEMINI.md unreadable nobody can say what carries the record. Both blocks lack the
  // section that now names D-2 as withheld: text of the product's own that is out of date, never
  // text somebody else wrote.
  EXPECT_EQ(codes(report->findings),
            (Texts{"surface-apparatus-stale:attention", "surface-omits-commitment:blocking",
                   "surface-content-mismatch:blocking", "surface-apparatus-stale:attention",
                   "surface-omits-commitment-stale:attention", "projection-coverage-unknown:attention",
                   "record-not-projectable:blocking"}));
  // The unprojectable record comes last in the list, so back() reaches it. The sentence must name
  // the record, the field and the sort of character found.
  EXPECT_NE(report->findings.back().detail.find("D-2 is in force, and the reason recorded for it contains a "
                                                "bidirectional override or isolate."),
            std::string::npos)
      << report->findings.back().detail;
}

TEST(SurfaceReport, APresenceBoundThatIsNotAUsableNumberIsNamedAsWritten) {
  struct Case {
    std::string stamp;
    Texts expected;
    std::string says;
  };
  // 0 and 101 lie just outside the accepted range of 1 to 100. The string case keeps its quotes in
  // the message, so a reader can tell "12" from a number. The last two stamps cannot be read as a
  // configuration at all, which is a different finding from a bad value.
  const std::vector<Case> cases{
      {R"({"presenceLimit": 0})", {"presence-limit-invalid:attention"}, "sets \"presenceLimit\" to 0, which"},
      {R"({"presenceLimit": 101})", {"presence-limit-invalid:attention"}, "to 101, which"},
      {R"({"presenceLimit": 12.5})", {"presence-limit-invalid:attention"}, "to 12.5, which"},
      {R"({"presenceLimit": 12.0})", {"presence-limit-invalid:attention"}, "to 12, which"},
      {R"({"presenceLimit": "12"})", {"presence-limit-invalid:attention"}, "to \"12\", which"},
      {R"({"presenceLimit": true})", {"presence-limit-invalid:attention"}, "to true, which"},
      {R"({"presenceLimit": 3})", {}, ""},
      {R"({})", {}, ""},
      {"not json", {"presence-limit-unestablished:attention"}, "configuration (invalid-json): "},
      {"[1]", {"presence-limit-unestablished:attention"}, "configuration (not-an-object): "},
  };
  // Each case gets its own directory holding nothing but the stamp. With no ledger written there,
  // the part that compares the bound with the commitments in force adds nothing to the expected
  // lists.
  for (const Case& c : cases) {
    morvik::testing::TempDir dir;
    morvik::testing::write_file(dir / "tools/brain/brain-kit.json", c.stamp);
    std::vector<SurfaceFinding> findings;
    for (const SurfaceReaderFinding& f : presence_limit_findings(dir.path(), k_now))
      findings.push_back({f.kind, f.severity, f.detail});
    EXPECT_EQ(codes(findings), c.expected) << c.stamp;
    // Cases with an empty `says` expect no findings, so at(0) would throw for them.
    if (!c.says.empty()) {
      EXPECT_NE(findings.at(0).detail.find(c.says), std::string::npos) << findings.at(0).detail;
    }
  }
}

TEST(SurfaceReport, TextOutsideTheRegionOfAFileThisInstallWroteOutrightBlocks) {
  surface_test::WiredRepo repo;
  fs::create_directories(repo.root / ".cursor/rules");
  // adopt() runs once the rules directory exists, and the file it leaves there is kept as the
  // baseline that both later edits append to.
  repo.adopt();
  const std::string written = repo.text(".cursor/rules/brain.mdc");
  EXPECT_TRUE(report_surface_regions(repo.root).empty());
  // White space after the region, CRLF included, is not content and must stay silent.
  repo.put(".cursor/rules/brain.mdc", written + "\r\n  \n");
  EXPECT_TRUE(report_surface_regions(repo.root).empty());
  // The added line has two spaces on either side. The expected message quotes it without them and
  // counts it as one line.
  repo.put(".cursor/rules/brain.mdc", written + "  D-4 \u2014 ship on Fridays  \n");
  const auto findings = report_surface_regions(repo.root);
  ASSERT_EQ(findings.size(), 1U);
  EXPECT_EQ(findings[0].kind, "surface-outside-region-content");
  EXPECT_NE(findings[0].detail.find("it now carries 1 line of content OUTSIDE the managed brain:adapter region that "
                                    "this install did not write, beginning: \"D-4 \u2014 ship on Fridays\"."),
            std::string::npos)
      << findings[0].detail;
}

TEST(SurfaceReport, TheHeadlineSumsFindingsBlockingKindsFirst) {
  const auto entry = [](std::string code, std::string severity) {
    return SurfaceEntry{std::move(code), std::move(severity), "", false};
  };
  EXPECT_EQ(surface_findings_summary({}), std::nullopt);
  // The stale entry is given first but its sentence comes second, because blocking kinds lead. Its
  // two entries merge into "2 agent surfaces", and surface-multiple-blocks, having no sentence of
  // its own, is covered by the closing one.
  EXPECT_EQ(
      surface_findings_summary({entry("surface-stale", "attention"), entry("surface-content-mismatch", "blocking"),
                                entry("surface-stale", "attention"), entry("surface-multiple-blocks", "blocking")}),
      "An agent surface presents one of your commitments with content that has been altered from your record. 2 "
      "agent surfaces no longer match your record. Something about what your agents read disagrees with your "
      "record.");
  EXPECT_EQ(surface_findings_summary({entry("surface-ambiguous", "attention")}),
            "1 agent surface differs from your record in a way the product cannot attribute without an adoption "
            "stamp.");
  // Three entries of one kind give a single sentence with the count and plural wording.
  EXPECT_EQ(
      surface_findings_summary({entry("surface-block-removed", "blocking"), entry("surface-block-removed", "blocking"),
                                entry("surface-block-removed", "blocking")}),
      "3 files Morvik wrote your commitments into no longer carry them, so the agents that read them are told "
      "nothing.");
  // The two coverage classes keep findings about the configuration row apart from findings about
  // the verdict; a code outside the table must come back as unknown.
  EXPECT_EQ(lookup_surface_finding("presence-limit-invalid"), SurfaceFindingClass::coverage_of_row);
  EXPECT_EQ(lookup_surface_finding("record-reaches-no-projection"), SurfaceFindingClass::coverage_of_verdict);
  EXPECT_EQ(lookup_surface_finding("surface-reader-failed"), SurfaceFindingClass::unknown);
}

}  // namespace
}  // namespace morvik::engine
