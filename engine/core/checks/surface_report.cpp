/*
 * Collects what the surface readers find into one report, turns a coverage assessment into a
 * verdict, and condenses finding entries into a short paragraph. The report and the verdict each
 * come in two forms: one runs its own scan, the other takes a scan already made, so a caller
 * wanting both can pay for one. Classifying a code and wording the summary both go through the
 * same static table, which is constant, so no state is carried between calls.
 */
#include "engine/core/checks/surface_report.hpp"

#include <algorithm>
#include <array>

#include "common/fs/read_file.hpp"
#include "common/text/utf8.hpp"
#include "engine/core/checks/surface_coverage.hpp"
#include "engine/core/checks/surface_scan.hpp"
#include "engine/core/ledger/placement.hpp"
#include "engine/core/surfaces/managed_block.hpp"
#include "engine/core/surfaces/surface_custody.hpp"
#include "engine/core/surfaces/surface_table.hpp"

namespace morvik::engine {
namespace {

// One finding code with its class and its place. The place does double duty: it selects the
// sentence in summary_sentence and ranks that sentence among those of the same severity pass.
struct LaneRow {
  std::string_view code;
  SurfaceFindingClass lane;
  int place;  // -1 when the code has no sentence of its own
};

// Places 0 to 12 must agree with the cases in summary_sentence, and renumbering one also moves its
// sentence in the summary. The array size is written out by hand: a row beyond it does not
// compile, while a size larger than the list leaves trailing rows with an empty code and place 0.
constexpr std::array<LaneRow, 30> k_lanes{{
    {"surface-unrecorded-commitment", SurfaceFindingClass::surface, 0},
    {"surface-content-mismatch", SurfaceFindingClass::surface, 1},
    {"surface-presents-lapsed", SurfaceFindingClass::surface, 2},
    {"surface-block-removed", SurfaceFindingClass::surface, 3},
    {"surface-apparatus-altered", SurfaceFindingClass::surface, 4},
    {"surface-structure-corrupt", SurfaceFindingClass::surface, 5},
    {"surface-stale", SurfaceFindingClass::surface, 6},
    {"surface-customer-diverged", SurfaceFindingClass::surface, 7},
    {"surface-ambiguous", SurfaceFindingClass::surface, 8},
    {"record-comparison-unavailable", SurfaceFindingClass::surface, 9},
    {"record-comparison-withheld", SurfaceFindingClass::surface, 10},
    {"presence-limit-invalid", SurfaceFindingClass::coverage_of_row, 11},
    {"presence-limit-unestablished", SurfaceFindingClass::coverage_of_row, 12},
    {"surface-multiple-blocks", SurfaceFindingClass::surface, -1},
    {"surface-apparatus-stale", SurfaceFindingClass::surface, -1},
    {"surface-omits-commitment", SurfaceFindingClass::surface, -1},
    {"surface-omits-commitment-stale", SurfaceFindingClass::surface, -1},
    {"surface-enforcement-record-missing", SurfaceFindingClass::surface, -1},
    {"surface-not-projected-by-choice", SurfaceFindingClass::surface, -1},
    {"surface-outside-repository", SurfaceFindingClass::surface, -1},
    {"surface-excluded-from-walk", SurfaceFindingClass::surface, -1},
    {"surface-coverage-incomplete", SurfaceFindingClass::surface, -1},
    {"surface-subtree-not-examined", SurfaceFindingClass::surface, -1},
    {"surface-region-not-governing", SurfaceFindingClass::surface, -1},
    {"surface-outside-region-content", SurfaceFindingClass::surface, -1},
    {"surface-excluded-but-wired", SurfaceFindingClass::surface, -1},
    {"record-not-projectable", SurfaceFindingClass::surface, -1},
    {"record-reaches-no-projection", SurfaceFindingClass::coverage_of_verdict, -1},
    {"projection-coverage-unknown", SurfaceFindingClass::coverage_of_verdict, -1},
    {"presence-bound-exceeded", SurfaceFindingClass::coverage_of_verdict, -1},
}};

// Matches the whole code, case included, so "surface-Stale" finds nothing. The pointer refers into
// the constant table and stays valid for the life of the program; callers must handle null for an
// unlisted code.
const LaneRow* lane_row(std::string_view code) {
  for (const LaneRow& row : k_lanes)
    if (row.code == code) return &row;
  return nullptr;
}

// Expects n to be at least 1, which holds because a group is created with its first entry; a zero
// would be worded as a plural.
std::string summary_sentence(int place, std::size_t n) {
  const std::string count = std::to_string(n);
  const bool one = n == 1;
  switch (place) {
    case 0:
      return one ? "An agent surface is presenting a commitment your record does not contain."
                 : count + " agent surfaces are presenting commitments your record does not contain.";
    case 1:
      return one ? "An agent surface presents one of your commitments with content that has been altered from your "
                   "record."
                 : count +
                       " agent surfaces present your commitments with content that has been altered from your record.";
    case 2:
      return one ? "An agent surface presents an expired commitment to your agents as if it were still in force."
                 : count + " agent surfaces present expired commitments to your agents as if they were still in force.";
    case 3:
      return one ? "A file Morvik wrote your commitments into no longer carries them, so the agent that reads it is "
                   "told nothing."
                 : count +
                       " files Morvik wrote your commitments into no longer carry them, so the agents that read them "
                       "are told nothing.";
    case 4:
      return one ? "An agent surface carries instructions inside its managed block that Morvik did not write there."
                 : count +
                       " agent surfaces carry instructions inside their managed blocks that Morvik did not write "
                       "there.";
    case 5:
      return (one ? std::string("An agent surface's") : count + " agent surfaces'") +
             " managed brain:adapter region is malformed, so what an agent reads as governed has no boundary.";
    case 6:
      // Noun and verb change in opposite directions: 1 gives "1 agent surface no longer matches
      // your record.", 3 gives "3 agent surfaces no longer match your record."
      return count + " agent surface" + (one ? "" : "s") + " no longer match" + (one ? "es" : "") + " your record.";
    case 7:
      return count + " agent surface" + (one ? " has" : "s have") +
             " been edited and will not refresh automatically; the commitments " +
             (one ? "it presents" : "they present") + " still match your record.";
    case 8:
      return count + " agent surface" + (one ? " differs" : "s differ") +
             " from your record in a way the product cannot attribute without an adoption stamp.";
    // From here down the sentences speak of the record or the brain as a whole, so the count is
    // not mentioned however many entries were grouped.
    case 9:
      return "Your agent surfaces were not compared against the decisions record, because the record itself cannot be "
             "read \u2014 restore it and the comparison returns.";
    case 10:
      return "Your agent surfaces were not judged for the record ids that are duplicated in the decisions record; "
             "every uncontested id was compared as usual.";
    case 11:
      return "The presence bound set for this brain is not a usable number, so your agents are carrying the default "
             "instead.";
    // Serves place 12, and also any place without a case of its own, so a new place in the table
    // needs its case here or it will borrow this sentence.
    default:
      return "The install stamp that would hold this brain's presence bound could not be established as a "
             "configuration, so the default bound is in use as a fallback \u2014 not as a configured value.";
  }
}

}  // namespace

std::optional<SurfaceReport> read_surface_adapter_blocks(const std::filesystem::path& repository,
                                                         const std::string& now) {
  return read_surface_adapter_blocks(repository, now, scan_surfaces(repository, now));
}

// Every path returns a filled report, even when the scan is empty or files cannot be read.
// Findings are appended source by source, neither sorted nor merged, so two sources naming the
// same thing give two entries.
std::optional<SurfaceReport> read_surface_adapter_blocks(const std::filesystem::path& repository,
                                                         const std::string& now, const SurfaceScanAnswer& scan) {
  SurfaceReport report;
  for (const SurfaceRow& row : SURFACES) {
    // The limit passed to the read is 16 << 20, that is 16,777,216 bytes.
    auto bytes = morvik::fs::read_file(surface_destination(repository, row.path), std::uint64_t{16} << 20);
    if (!bytes) {
      // A surface that does not exist is ordinary and goes uncounted; any other read error is
      // counted. Neither stops the loop.
      if (bytes.error().kind != morvik::fs::ReadError::Kind::missing) ++report.surfaces_unreadable;
      continue;
    }
    // Decoding is lossy, so malformed bytes do not keep the markers from being looked for. The
    // test is "at least one", so a file with two governed regions still adds one to wired.
    if (ledger::locate_marked_region(text::lossy_utf8(*bytes), k_mark_start, k_mark_end).governed_count >= 1)
      ++report.wired;
  }
  const auto add = [&](const std::vector<SurfaceReaderFinding>& findings) {
    for (const SurfaceReaderFinding& f : findings) report.findings.push_back({f.kind, f.severity, f.detail, false});
  };
  // An empty scan drops just the repository and per-target findings; the readers below still run,
  // and two of them are handed the empty scan to deal with themselves.
  if (scan) {
    add(scan->repository);
    for (const SurfaceTargetResult& result : scan->results) add(result.findings);
  }
  add(report_surface_regions(repository));
  add(report_surface_projection(repository, now, scan));
  add(presence_limit_findings(repository, now, scan));
  add(report_unprojectable_records(repository, now));
  return report;
}

std::optional<CoverageVerdict> surface_coverage_summary(const std::filesystem::path& repository,
                                                        const std::string& now) {
  return surface_coverage_summary(repository, now, scan_surfaces(repository, now));
}

std::optional<CoverageVerdict> surface_coverage_summary(const std::filesystem::path& repository, const std::string& now,
                                                        const SurfaceScanAnswer& scan) {
  // The verdict is built from this one assessment, so its fields describe the same moment and the
  // same scan.
  const CoverageAssessment a = assess_surface_coverage(repository, now, scan);
  // Three-valued: no value becomes "unknown", which is kept apart from "no". The emptiness test
  // must come first in the conditional below, since the value is dereferenced after it.
  const std::optional<bool> certified = assessment_certified(a);
  return CoverageVerdict{.state = a.presence,
                         .detail = a.detail,
                         .authority = a.detail_escaped,
                         .line = a.line,
                         .means = std::string(coverage_verdict_meaning(a.reading)),
                         .coverage_severity = std::string(presence_severity(a.presence)),
                         .reading = a.reading,
                         .missing = a.coverage.missing.size(),
                         .certifies = verdict_certifies(a.reading),
                         .certified = !certified   ? "unknown"
                                      : *certified ? "yes"
                                                   : "no",
                         .in_force = a.coverage.in_force,
                         .presented = a.coverage.presented};
}

// A code absent from the table is classed as unknown rather than rejected, so callers need no
// check beforehand.
SurfaceFindingClass lookup_surface_finding(std::string_view kind) {
  const LaneRow* row = lane_row(kind);
  return row ? row->lane : SurfaceFindingClass::unknown;
}

// Gives nothing just when there are no entries, because each entry leads either to a placed
// sentence or to the general one. For example, one surface-stale at attention, then two
// surface-content-mismatch and one surface-presents-lapsed at blocking, come out as places 1, 2
// and 6, with counts 2, 1 and 1.
std::optional<std::string> surface_findings_summary(const std::vector<SurfaceEntry>& entries) {
  std::vector<std::string> sentences;
  bool unplaced = false;
  // Blocking entries are worded before the rest, whatever their place. Grouping starts afresh in
  // each pass, so a code appearing under both severities yields two sentences with separate
  // counts.
  for (const bool blocking_pass : {true, false}) {
    std::vector<std::pair<std::string, std::size_t>> groups;
    for (const SurfaceEntry& e : entries) {
      // Any severity other than exactly "blocking" falls to the second pass, so no entry is
      // skipped or counted twice.
      if ((e.severity == "blocking") != blocking_pass) continue;
      auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == e.code; });
      if (it == groups.end())
        groups.emplace_back(e.code, 1);
      else
        ++it->second;
    }
    std::vector<std::pair<int, std::size_t>> placed;
    for (const auto& [code, count] : groups) {
      // A code missing from the table and a listed one with place -1 are treated alike: neither
      // has a sentence, so both just raise the flag.
      const LaneRow* row = lane_row(code);
      if (row && row->place >= 0)
        placed.emplace_back(row->place, count);
      else
        unplaced = true;
    }
    // Orders by place alone, so the wording does not depend on the order in which the entries
    // arrived.
    std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [place, count] : placed) sentences.push_back(summary_sentence(place, count));
  }
  // Added once, after both passes, however many codes lacked a sentence and even if some of them
  // were blocking.
  if (unplaced) sentences.push_back("Something about what your agents read disagrees with your record.");
  if (sentences.empty()) return std::nullopt;
  std::string out;
  for (const std::string& s : sentences) out += (out.empty() ? "" : " ") + s;
  return out;
}

}  // namespace morvik::engine
