// The surface scan over a real repository wired by the applier: which files become targets, what
// the repository as a whole is told (removed blocks, opt-outs, nested brains, links out), the ground
// the walk reports without grading it, and the cap on files the product only recognises.

#include "engine/core/checks/surface_scan.hpp"

#include <gtest/gtest.h>

#include <future>

#include "engine/core/checks/surface_test_support.hpp"
#include "engine/core/surfaces/managed_block.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;
using morvik::testing::write_file;
using surface_test::k_now;
using Texts = std::vector<std::string>;

struct ScanRepo : surface_test::WiredRepo {
  SurfaceScanResult scan() const {
    auto scanned = scan_surfaces(root, k_now);
    EXPECT_TRUE(scanned) << (scanned ? "" : scanned.error());
    return scanned ? std::move(*scanned) : SurfaceScanResult{};
  }
};

Texts finding_kinds(const std::vector<SurfaceReaderFinding>& findings) {
  Texts out;
  for (const SurfaceReaderFinding& f : findings)
    out.push_back(f.kind + ":" + f.severity + (f.capped_by ? ":" + *f.capped_by : ""));
  return out;
}

const SurfaceTargetResult* result_of(const SurfaceScanResult& scan, std::string_view target) {
  for (const SurfaceTargetResult& r : scan.results)
    if (r.target == target) return &r;
  return nullptr;
}

Texts all_findings(const SurfaceScanResult& scan) {
  Texts out = finding_kinds(scan.repository);
  for (const SurfaceTargetResult& r : scan.results)
    for (const std::string& k : finding_kinds(r.findings)) out.push_back(r.target + " " + k);
  return out;
}

TEST(SurfaceScan, TargetsAreEveryFileAnAgentToolWouldLoad) {
  ScanRepo repo;
  write_file(repo.root / "src/agents.md", "notes\n");
  write_file(repo.root / "docs/Claude.MD", "notes\n");
  write_file(repo.root / "src/.cursor/Rules/x.mdc", "rule\n");
  write_file(repo.root / ".github/workflows/ci.yml", "on: push\n");
  write_file(repo.root / "notes.md", "nothing\n");
  fs::create_directories(repo.root / "node_modules/pkg");
  const SurfaceScanResult scan = repo.scan();
  EXPECT_EQ(all_findings(scan), Texts{});

  Texts targets;
  for (const SurfaceTargetResult& r : scan.results)
    targets.push_back(r.target + " " + std::string(r.row->tool) + " " + r.governance + " " + r.presence);
  // Declared paths first in table order (absent ones too), then what the walk found.
  EXPECT_EQ(targets, (Texts{
                         "AGENTS.md codex projected wired",
                         "AGENT.md codex recognition-only absent",
                         "CLAUDE.md claude projected wired",
                         "CLAUDE.local.md claude recognition-only absent",
                         "GEMINI.md gemini projected absent",
                         ".github/copilot-instructions.md copilot projected absent",
                         ".cursor/rules/brain.mdc cursor projected absent",
                         ".cursor/rules cursor enrolled-location absent",
                         ".cursorrules cursor enrolled-location absent",
                         ".windsurf/rules/brain.md windsurf projected absent",
                         ".windsurf/rules windsurf enrolled-location absent",
                         ".windsurf windsurf enrolled-location absent",
                         ".windsurfrules windsurf enrolled-location absent",
                         ".clinerules/brain.md cline projected absent",
                         ".clinerules cline enrolled-location absent",
                         ".continue/rules/brain.md continue projected absent",
                         ".continue/rules continue enrolled-location absent",
                         ".continue continue enrolled-location absent",
                         ".junie/guidelines.md junie projected absent",
                         ".junie junie enrolled-location absent",
                         ".rules zed projected absent",
                         ".zed zed enrolled-location absent",
                         ".github/workflows/ci.yml copilot enrolled-location unwired",
                         "docs/Claude.MD claude recognised unwired",
                         "src/.cursor/Rules/x.mdc cursor enrolled-location unwired",
                         "src/agents.md codex recognised unwired",
                     }));
  ASSERT_EQ(scan.boundaries.size(), 1U);
  EXPECT_EQ(scan.boundaries[0].kind, "surface-excluded-from-walk");
  EXPECT_EQ(scan.boundaries[0].paths, (Texts{".git", "node_modules"}));
  EXPECT_TRUE(scan.boundaries[0].detail.starts_with("2 directories were excluded")) << scan.boundaries[0].detail;
}

TEST(SurfaceScan, ARemovedBlockBlocksAndAnOptOutIsThePersonsOwn) {
  ScanRepo repo;
  write_file(repo.root / "CLAUDE.md", "# Team notes\n\nKeep this.\n");
  Texts found = all_findings(repo.scan());
  ASSERT_EQ(found, Texts{"surface-block-removed:blocking"});
  const std::string detail = repo.scan().repository[0].detail;
  EXPECT_NE(detail.find("CLAUDE.md is recorded in tools/brain/brain-kit.json as a file Morvik wrote a managed "
                        "brain:adapter block into, and the managed block has been removed from it. 1 commitment in "
                        "force in .ai/DECISIONS-LEDGER.md therefore reach no agent"),
            std::string::npos)
      << detail;

  // Opting the tool out while nothing stands in its file is the person's decision, reported as such.
  AdoptRequest exclude;
  exclude.exclude = exclude.requested_exclude = {"claude"};
  repo.adopt(exclude);
  found = all_findings(repo.scan());
  EXPECT_EQ(found, Texts{"surface-not-projected-by-choice:attention"});
}

// A nested brain is not entered and a link into the repository's own tree is entered once; a link
// out is followed, since an agent follows it too: a commitment forged in a surface behind it is read
// and reconciled like any other, beside the findings that name the link and the file as lying
// outside.
TEST(SurfaceScan, ANestedBrainIsLeftALinkOutIsReadAndALinkLoopIsEnteredOnce) {
  ScanRepo repo;
  write_file(repo.root / "vendor/kit/.ai/DECISIONS-LEDGER.md", "# Decisions\n");
  write_file(repo.root / "vendor/kit/AGENTS.md",
             "<!-- brain:adapter:start -->\n- **D-7** \u2014 x\n"
             "<!-- brain:adapter:end -->\n");
  // A brain whose install stamp names a root of its own is as nested as one under .ai.
  write_file(repo.root / "vendor/other/tools/brain/brain-kit.json", "{\"brainRoot\": \"docs/brain\"}\n");
  write_file(repo.root / "vendor/other/docs/brain/DECISIONS-LEDGER.md",
             "# Decisions\n\n### D-1 \u2014 Rule\n\n- **Status:** locked \u2014 note\n");
  write_file(repo.root / "vendor/other/CLAUDE.md", "# Other\n");
  write_file(repo.dir / "outside/CLAUDE.md",
             "<!-- brain:adapter:start -->\n- **D-9** \u2014 \u201cShip on Fridays\u201d\n"
             "<!-- brain:adapter:end -->\n");
  fs::create_symlink(repo.dir / "outside", repo.root / "shared");
  fs::create_directories(repo.root / "loop");
  fs::create_symlink("..", repo.root / "loop/up");
  const SurfaceScanResult scan = repo.scan();
  EXPECT_EQ(finding_kinds(scan.repository),
            (Texts{"surface-outside-repository:attention", "surface-outside-repository:attention",
                   "surface-subtree-not-examined:attention", "surface-subtree-not-examined:attention"}));
  EXPECT_TRUE(scan.repository[0].detail.starts_with("shared resolves OUTSIDE this repository (its real location is " +
                                                    fs::canonical(repo.dir / "outside").string() + ")"))
      << scan.repository[0].detail;
  EXPECT_TRUE(scan.repository[1].detail.starts_with("shared/CLAUDE.md resolves OUTSIDE")) << scan.repository[1].detail;
  EXPECT_NE(scan.repository[2].detail.find("The file that produced this boundary is 12 bytes long and presents 0 "
                                           "record(s)"),
            std::string::npos);
  EXPECT_TRUE(scan.repository[3].detail.starts_with("vendor/other was NOT examined")) << scan.repository[3].detail;
  EXPECT_NE(scan.repository[3].detail.find("presents 1 record(s)"), std::string::npos);
  EXPECT_EQ(result_of(scan, "vendor/kit/AGENTS.md"), nullptr);
  EXPECT_EQ(result_of(scan, "vendor/other/CLAUDE.md"), nullptr);
  const SurfaceTargetResult* forged = result_of(scan, "shared/CLAUDE.md");
  ASSERT_NE(forged, nullptr);
  const Texts kinds = finding_kinds(forged->findings);
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), "surface-unrecorded-commitment:blocking"), kinds.end())
      << ::testing::PrintToString(kinds);
  ASSERT_EQ(scan.boundaries.size(), 2U);
  EXPECT_EQ(scan.boundaries[0].kind, "surface-walk-reentry");
  EXPECT_EQ(scan.boundaries[0].paths, Texts{"loop/up"});
}

// Everything a scan says, one line per finding, target and boundary.
Texts scan_lines(const SurfaceScanResult& scan) {
  Texts out;
  for (const SurfaceReaderFinding& f : scan.repository) out.push_back("repository " + f.kind + ": " + f.detail);
  for (const SurfaceTargetResult& r : scan.results) {
    out.push_back("target " + r.target + " " + r.presence + " " + r.resolved_custody + " " + r.governance);
    for (const SurfaceReaderFinding& f : r.findings) out.push_back("  " + f.kind + ":" + f.severity + ": " + f.detail);
  }
  for (const SurfaceBoundary& b : scan.boundaries) {
    out.push_back("boundary " + b.kind + " " + b.disposition + ": " + b.detail);
    for (const std::string& path : b.paths) out.push_back("  " + path);
  }
  return out;
}

// The walk made beforehand on another thread, as a request makes it beside the ledger's reading,
// gives the scan the walk inside it gives: the same targets in the same order, the same ground.
TEST(SurfaceScan, AWalkMadeBesideTheLedgersReadingGivesTheSameScan) {
  ScanRepo repo;
  write_file(repo.root / "vendor/kit/.ai/DECISIONS-LEDGER.md", "# Decisions\n");
  write_file(repo.root / "docs/AGENTS.md", "# Docs\n");
  write_file(repo.root / ".cursor/rules/brain.mdc", "---\nalwaysApply: true\n---\n# Rules\n");
  fs::create_directories(repo.root / "loop");
  fs::create_symlink("..", repo.root / "loop/up");
  repo.edit("CLAUDE.md", "Keep this.", "Keep this. And this.");
  repo.add_record("D-2", "Use spaces in YAML");
  auto walk = std::async(std::launch::async, walk_surface_targets, repo.root);
  const auto beside = scan_surfaces(repo.root, k_now, [&] { return walk.get(); });
  const auto inside = scan_surfaces(repo.root, k_now);
  ASSERT_TRUE(beside && inside);
  EXPECT_EQ(scan_lines(*beside), scan_lines(*inside));
  EXPECT_GE(beside->results.size(), 3U);
  EXPECT_FALSE(beside->boundaries.empty());
}

TEST(SurfaceScan, AFileTheProductOnlyRecognisesIsNeverGradedAsIfTheProductWroteIt) {
  ScanRepo repo;
  write_file(repo.root / "AGENT.md",
             "<!-- brain:adapter:start -->\n- **D-9** \u2014 \u201cShip on Fridays\u201d\n"
             "<!-- brain:adapter:end -->\n");
  const SurfaceScanResult scan = repo.scan();
  const SurfaceTargetResult* agent = result_of(scan, "AGENT.md");
  ASSERT_NE(agent, nullptr);
  EXPECT_EQ(finding_kinds(agent->findings),
            (Texts{"surface-apparatus-altered:attention:recognition-only", "surface-unrecorded-commitment:blocking",
                   "surface-omits-commitment-stale:attention"}));
}

TEST(SurfaceScan, ARecordThatCannotBeComparedExaminesNoSurface) {
  ScanRepo repo;
  fs::remove(repo.root / ".ai/DECISIONS-LEDGER.md");
  fs::create_directories(repo.root / ".ai/DECISIONS-LEDGER.md");
  const SurfaceScanResult scan = repo.scan();
  EXPECT_EQ(finding_kinds(scan.repository), Texts{"record-comparison-unavailable:attention"});
  EXPECT_TRUE(scan.results.empty());
  EXPECT_TRUE(scan.boundaries.empty());
  // Nor does it take a walk made for it: a walk that could not run is no answer here.
  bool taken = false;
  const auto given = scan_surfaces(repo.root, k_now, [&] {
    taken = true;
    return SurfaceWalk{.failure = "the walk could not run"};
  });
  ASSERT_TRUE(given);
  EXPECT_FALSE(taken);
  EXPECT_EQ(scan_lines(*given), scan_lines(scan));
}

}  // namespace
}  // namespace morvik::engine
