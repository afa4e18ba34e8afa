// Examining a surface file against the decisions record on a real repository wired by the applier:
// what each kind of change to a block is called and how severe it is, and the forgery test that
// tells an altered settled decision from an older projection of it.

#include "engine/core/checks/surface_examination.hpp"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <thread>

#include "engine/core/checks/surface_test_support.hpp"
#include "engine/core/ledger/ledger_file.hpp"
#include "engine/core/surfaces/managed_block.hpp"
#include "engine/core/surfaces/surface_stamp.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;
using surface_test::k_now;

struct Repo : surface_test::WiredRepo {
  SurfaceTargetResult examine(std::string_view rel, std::string enrolment = "declared",
                              const std::string& now = k_now) const {
    auto prepared = prepare_surface_examination(root, now);
    EXPECT_TRUE(prepared && prepared->context);
    SurfaceTarget target{std::string(rel), nullptr, std::move(enrolment)};
    for (const SurfaceRow& row : SURFACES)
      if (row.path == rel || (rel == "docs/CLAUDE.md" && row.tool == "claude")) target.row = &row;
    return examine_surface_target(root, *prepared->context, target,
                                  recorded_surface_paths(prepared->context->stamp_value()), now);
  }
};

std::vector<std::string> kinds(const SurfaceTargetResult& result) {
  std::vector<std::string> out;
  for (const SurfaceReaderFinding& f : result.findings) out.push_back(f.kind + ":" + f.severity);
  return out;
}

using Kinds = std::vector<std::string>;

// Every identity given is found, repeats included, and nothing else is: not a prefix, not another
// case, not the empty identity, and nothing at all in an empty set.
TEST(SurfaceExamination, AnIdentitySetHoldsExactlyWhatItWasGiven) {
  std::vector<std::string> given;
  for (int n = 1; n <= 3000; ++n) given.push_back("D-" + std::to_string(n));
  given.push_back("D-7");
  given.push_back("");
  const IdentitySet set(given);
  for (const std::string& id : given) EXPECT_TRUE(set.contains(id)) << id;
  for (std::string_view absent : {"D-0", "D-3001", "d-7", "D-", "D-77777", "D-7 "})
    EXPECT_FALSE(set.contains(absent)) << absent;
  EXPECT_FALSE(IdentitySet().contains(""));
  EXPECT_FALSE(IdentitySet(std::vector<std::string>{}).contains("D-1"));
  EXPECT_FALSE(IdentitySet(std::vector<std::string>{"D-1"}).contains(""));
}

// Ids the ledger holds more than once, in whatever form, are left out of every comparison and named
// once each, in order, however often they repeat; the other records are compared as usual.
TEST(SurfaceExamination, IdsTheLedgerHoldsMoreThanOnceAreNamedOnceAndLeftOutOfTheComparison) {
  Repo repo;
  repo.add_record("D-3", "Ship on Fridays");
  repo.add_record("D-2", "Ship on Mondays");
  repo.add_record("D-003", "Ship on Sundays");
  repo.add_record("D-2", "Ship at night");
  repo.add_record("D-2", "Ship never");
  const auto prepared = prepare_surface_examination(repo.root, k_now);
  ASSERT_TRUE(prepared && prepared->context);
  std::vector<std::string> withheld;
  for (const SurfaceReaderFinding& f : prepared->findings)
    if (f.kind == "record-comparison-withheld") withheld.push_back(f.detail.substr(0, f.detail.find(", so")));
  EXPECT_EQ(withheld, (std::vector<std::string>{".ai/DECISIONS-LEDGER.md carries more than one record for D-003, "
                                                "D-2, D-3"}));
  for (std::string_view id : {"D-2", "D-3"}) EXPECT_TRUE(prepared->context->contested.contains(std::string(id))) << id;
  EXPECT_FALSE(prepared->context->contested.contains("D-1"));
  // D-1 is still compared: the block written for it is clean, and an altered position is named.
  repo.edit("AGENTS.md", "\u201cUse tabs\u201d", "\u201cUse spaces\u201d");
  EXPECT_EQ(kinds(repo.examine("AGENTS.md")), Kinds{"surface-content-mismatch:blocking"});
}

TEST(SurfaceExamination, AWiredRepositoryIsCleanAndEachChangeToABlockIsNamedForWhatItIs) {
  Repo repo;
  EXPECT_EQ(kinds(repo.examine("AGENTS.md")), Kinds{});
  const SurfaceTargetResult claude = repo.examine("CLAUDE.md");
  EXPECT_EQ(kinds(claude), Kinds{});
  EXPECT_EQ(claude.presence, "wired");
  EXPECT_EQ(claude.governance, "projected");
  EXPECT_EQ(repo.examine("GEMINI.md").presence, "absent");

  // A blank line added inside the block changes no commitment and no instruction: the edit is the
  // person's and is preserved.
  repo.edit("CLAUDE.md", "## Project brain", "\n## Project brain");
  EXPECT_EQ(kinds(repo.examine("CLAUDE.md")), Kinds{"surface-customer-diverged:attention"});

  // The settled position altered in the file is a forgery of the decision.
  repo.edit("AGENTS.md", "\u201cUse tabs\u201d", "\u201cUse spaces\u201d");
  const SurfaceTargetResult forged = repo.examine("AGENTS.md");
  ASSERT_EQ(kinds(forged), Kinds{"surface-content-mismatch:blocking"});
  EXPECT_NE(
      forged.findings[0].detail.find("AGENTS.md presents D-1 with content that does NOT match .ai/DECISIONS-LEDGER.md"),
      std::string::npos);
}

TEST(SurfaceExamination, ARecordTheLedgerDoesNotHoldOrANewerOneTheBlockLacks) {
  Repo repo;
  // A record id no ledger record holds, written into the block by hand.
  std::string agents = repo.text("AGENTS.md");
  const std::string entry = agents.substr(agents.find("- **D-1**"));
  const std::string forged_entry = entry.substr(0, entry.find("\n<!-- brain:adapter:end")) + "\n";
  std::string copy = forged_entry;
  for (std::size_t at; (at = copy.find("D-1")) != std::string::npos;) copy.replace(at, 3, "D-9");
  repo.edit("AGENTS.md", forged_entry, forged_entry + copy);
  const SurfaceTargetResult forged = repo.examine("AGENTS.md");
  ASSERT_EQ(kinds(forged), Kinds{"surface-unrecorded-commitment:blocking"});
  EXPECT_NE(forged.findings[0].detail.find("presents D-9 to every agent that reads it, and that id is in no record"),
            std::string::npos);

  // A decision recorded after the block was written: the block is ours and only lags.
  repo.add_record("D-2", "Ship on Fridays");
  const SurfaceTargetResult lagging = repo.examine("CLAUDE.md");
  ASSERT_EQ(kinds(lagging), Kinds{"surface-omits-commitment-stale:attention"});
  EXPECT_NE(lagging.findings[0].detail.find("does not present D-2, which is a commitment in force"), std::string::npos);
  EXPECT_NE(lagging.findings[0].detail.find("Re-run the adopt command."), std::string::npos);
}

// Time moves past a record's end date after the block was written: the block presents a lapsed
// commitment as in force, and the lapsed section the product would now add is text of its own,
// out of date, never text somebody else wrote.
// The block a preparation compares surfaces with is the one the applier would write for that
// ledger, whichever of several threads first asks for it, and it is read back once for all of them;
// a preparation after the ledger changed, or at another instant, has the block of then.
TEST(SurfaceExamination, TheExpectedBlockIsTheOneWrittenNowWhicheverThreadAsksFirst) {
  Repo repo;
  const auto expect_current = [&](const SurfaceExaminationContext& context, const std::string& now = k_now) {
    std::string written = current_block(repo.root, now);
    written.pop_back();
    EXPECT_EQ(context.expected->text(), written);
    const ScannedBlock read = scan_presented_block(written);
    EXPECT_EQ(context.expected->records().apparatus, read.apparatus_signature);
    ASSERT_EQ(context.expected->records().signatures.size(), read.records.size());
    for (const PresentedRecord& r : read.records)
      EXPECT_EQ(context.expected->records().signatures.at(r.identity), std::vector<std::string>{r.signature});
  };
  auto request = std::make_unique<ledger::LedgerReadings>();
  const auto prepared = prepare_surface_examination(repo.root, k_now);
  ASSERT_TRUE(prepared && prepared->context);
  const SurfaceExaminationContext& context = *prepared->context;
  std::array<const ExpectedRecords*, 8> seen{};
  std::array<const std::string*, 8> payloads{};
  {
    std::vector<std::jthread> askers;
    for (std::size_t i = 0; i < seen.size(); ++i)
      askers.emplace_back([&, i] {
        seen[i] = &context.expected->records();
        payloads[i] = &context.expected->payload();
        EXPECT_TRUE(context.identities->get().ledger_ids.contains("D-1"));
      });
  }
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i], seen[0]);
    EXPECT_EQ(payloads[i], payloads[0]);
  }
  expect_current(context);
  EXPECT_TRUE(context.expected->records().signatures.contains("D-1"));
  request.reset();

  repo.add_record("D-2", "Use spaces in YAML");
  const auto again = prepare_surface_examination(repo.root, k_now);
  ASSERT_TRUE(again && again->context);
  expect_current(*again->context);
  EXPECT_TRUE(again->context->expected->records().signatures.contains("D-2"));
  EXPECT_TRUE(again->context->identities->get().ledger_ids.contains("D-2"));
  EXPECT_FALSE(context.identities->get().ledger_ids.contains("D-2"));

  // Another instant is another block once a record lapses between them.
  repo.edit(".ai/DECISIONS-LEDGER.md", "- **Now held:** Use spaces in YAML\n",
            "- **Now held:** Use spaces in YAML\n- **Holds until:** 2026-07-01\n");
  const std::string later = "2026-08-01T00:00:00.000Z";
  const auto before = prepare_surface_examination(repo.root, k_now);
  const auto after = prepare_surface_examination(repo.root, later);
  ASSERT_TRUE(before && before->context && after && after->context);
  expect_current(*before->context);
  expect_current(*after->context, later);
  EXPECT_NE(before->context->expected->text(), after->context->expected->text());
}

TEST(SurfaceExamination, ARecordThatLapsedSinceTheBlockWasWrittenLeavesTheBlockOnlyStale) {
  Repo repo;
  repo.add_record("D-2", "Freeze on Fridays");
  repo.edit(".ai/DECISIONS-LEDGER.md", "- **Now held:** Freeze on Fridays\n",
            "- **Now held:** Freeze on Fridays\n- **Holds until:** 2026-07-01\n");
  repo.adopt();
  EXPECT_EQ(kinds(repo.examine("CLAUDE.md")), Kinds{});
  const SurfaceTargetResult later = repo.examine("CLAUDE.md", "declared", "2026-08-01T00:00:00.000Z");
  EXPECT_EQ(kinds(later), (Kinds{"surface-apparatus-stale:attention", "surface-presents-lapsed:blocking"}));
}

TEST(SurfaceExamination, WhereTheBlockSitsDecidesWhetherItGoverns) {
  struct Case {
    std::string name;
    std::function<std::string(const std::string&)> change;
    Kinds expected;
    std::string presence = "wired";
  };
  const auto block_of = [](const std::string& text) {
    return text.substr(text.find(k_mark_start), text.find(k_mark_end) + k_mark_end.size() - text.find(k_mark_start));
  };
  const std::vector<Case> cases{
      {"fenced", [&](const std::string& t) { return "~~~\n" + t + "~~~\n"; },
       Kinds{"surface-region-not-governing:blocking"}},
      {"in a script", [&](const std::string& t) { return "<script>\n" + t + "</script>\n"; },
       Kinds{"surface-region-not-governing:blocking"}},
      {"twice", [&](const std::string& t) { return t + "\n" + block_of(t) + "\n"; },
       Kinds{"surface-multiple-blocks:blocking"}},
      {"a stray end marker below", [&](const std::string& t) { return t + "\n" + std::string(k_mark_end) + "\n"; },
       Kinds{"surface-multiple-blocks:blocking"}},
      {"a lone end marker", [&](const std::string&) { return "# Notes\n\n" + std::string(k_mark_end) + "\n"; },
       Kinds{"surface-structure-corrupt:blocking"}},
      {"markers only quoted", [&](const std::string&) { return "Write `" + std::string(k_mark_start) + "` here.\n"; },
       Kinds{}, "unwired"},
  };
  for (const Case& c : cases) {
    Repo repo;
    repo.put("CLAUDE.md", c.change(repo.text("CLAUDE.md")));
    const SurfaceTargetResult result = repo.examine("CLAUDE.md");
    EXPECT_EQ(kinds(result), c.expected) << c.name;
    EXPECT_EQ(result.presence, c.presence) << c.name;
  }
}

TEST(SurfaceExamination, AFileTheProductDoesNotWriteIsJudgedWithoutTheBenefitOfTheDoubt) {
  Repo repo;
  // A copy of the block in a file the product never writes: a lagging copy is a stale artefact, an
  // altered one a forgery.
  fs::create_directories(repo.root / "docs");
  repo.put("docs/CLAUDE.md", repo.text("CLAUDE.md"));
  repo.add_record("D-2", "Ship on Fridays");
  const SurfaceTargetResult copy = repo.examine("docs/CLAUDE.md", "basename");
  EXPECT_EQ(copy.governance, "recognised");
  ASSERT_EQ(kinds(copy), Kinds{"surface-omits-commitment-stale:attention"});
  EXPECT_NE(copy.findings[0].detail.find("This is not a path Morvik writes a projection to"), std::string::npos);
}

TEST(SurfaceExamination, TheForgeryTestExcusesADifferenceOnlyByAChangeOnTheSameDimension) {
  const auto diff = [](Kinds changed, Kinds added = {}) { return FieldDiff{std::move(changed), std::move(added)}; };
  struct Case {
    std::string name;
    ForgeryFacts facts;
    bool forgery;
  };
  const std::vector<Case> cases{
      {"revised explains position", {.locked = true, .moved_axes = {"revised"}, .diff = diff({"position"})}, false},
      {"revised does not explain the end date",
       {.locked = true, .moved_axes = {"revised"}, .diff = diff({"holds until"})},
       true},
      {"standing does not excuse position",
       {.locked = true, .moved_axes = {"apparatusChanged"}, .diff = diff({"position"})},
       true},
      {"unwitnessed fields with a witness entry",
       {.locked = true, .witness_table = true, .has_witness = true, .diff = diff({"because", "applies when"})},
       false},
      {"unwitnessed fields without a witness table", {.locked = true, .diff = diff({"because"})}, false},
      {"unwitnessed fields missing their witness entry",
       {.locked = true, .witness_table = true, .diff = diff({"because"})},
       true},
      {"an unknown label", {.locked = true, .moved_axes = {"revised"}, .diff = diff({"new heading"})}, true},
      {"a proposal", {.provenance = "current", .locked = false, .diff = diff({"position"})}, false},
      {"a proposal in a diverged block", {.provenance = "diverged", .locked = false, .diff = diff({"because"})}, true},
      {"a proposal in a file never written", {.non_canonical = true, .diff = diff({"because"})}, true},
      {"an added label", {.locked = true, .diff = diff({}, {"because"})}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(is_forgery(c.facts), c.forgery) << c.name;

  const ProjectedFields expected{{"because", {"a", "b"}}};
  EXPECT_TRUE(field_diff(&expected, &expected).changed.empty());
  const ProjectedFields swapped{{"because", {"b", "a"}}, {"replaces", {"D-1"}}};
  const FieldDiff d = field_diff(&expected, &swapped);
  EXPECT_EQ(d.changed, Kinds{"because"});
  EXPECT_EQ(d.added, Kinds{"replaces"});
  EXPECT_EQ(dimension_of_label(" Holds Until "), "temporal");
}

TEST(SurfaceExamination, ABlockReadsTheSameWithCrLfAndNamesWhatItPresents) {
  Repo repo;
  repo.add_record("D-2", "Ship on Fridays");
  repo.adopt();
  const std::string text = repo.text("AGENTS.md");
  const std::string block = text.substr(text.find(k_mark_start));
  std::string crlf;
  for (const char c : block) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const ScannedBlock lf = scan_presented_block(block), cr = scan_presented_block(crlf);
  ASSERT_EQ(lf.records.size(), 2U);
  EXPECT_EQ(lf.records[0].identity, "D-2");
  EXPECT_EQ(lf.records[1].display, "D-1");
  EXPECT_EQ(lf.apparatus_signature, cr.apparatus_signature);
  ASSERT_EQ(cr.records.size(), 2U);
  for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(lf.records[i].signature, cr.records[i].signature);
  EXPECT_EQ(lf.records[1].fields.at(0).first, "position");
}

TEST(SurfaceExamination, EveryKindFixesItsSeverityAndAnUnknownKindIsGradedInFull) {
  EXPECT_EQ(surface_severity("surface-stale"), "attention");
  EXPECT_EQ(surface_severity("surface-content-mismatch"), "blocking");
  EXPECT_EQ(surface_severity("surface-Stale"), "blocking");
  EXPECT_EQ(surface_finding_class("surface-Stale"), "unbacked");
  EXPECT_EQ(surface_finding_class("surface-apparatus-altered"), "custodial");
  EXPECT_EQ(outcome_word_order("written"), 1);
  EXPECT_EQ(outcome_word_order("Written"), 11);
}

}  // namespace
}  // namespace morvik::engine
