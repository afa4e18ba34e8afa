#pragma once
// Whether the agent surfaces carry the decisions record to the agents, and whether the engine can
// say so: every declared surface sorted into sets (carrying, missing, unreadable, outside the
// repository, excluded by the person), the commitments in force counted against the presence
// limit, and all of it turned into a presence word, a consent word and one of fourteen verdicts
// with a headline and a reading. A verdict that certifies coverage goes through the claim gate.
// Reads; never writes; never fails.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/checks/surface_scan.hpp"
#include "engine/core/claims/claims.hpp"

namespace morvik::engine {

// Surface paths as the surface table spells them, in table order.
struct SurfaceCoverage {
  std::vector<std::string> declared, configured, present, governed_fully, governed_partially, excluded, missing,
      absent_files, unreadable, out_of_bounds, unknown, recognised_read_only, governed_configured, excluded_carrying;
  std::uint64_t in_force = 0;
  std::uint64_t presence_limit = 12;
  std::uint64_t presented = 0;
  std::uint64_t within_presence_bound = 0;
  bool record_present = false;
  bool record_unavailable = false;
  bool carrying_no_record = false;
  bool accounted_for = true;
};

struct CoverageAssessment {
  std::string line;    // the headline
  std::string detail;  // the reading, or the certifying catalogue message
  SurfaceCoverage coverage;
  std::optional<ClaimConsequence> certification;  // only for a verdict that certifies
  std::string presence;                           // "covered", "uncovered", "unknown", "no-record", …
  std::string attribution;  // "none", "some-excluded", "all-excluded", "never-adopted", "unestablished"
  std::string reading;      // the verdict code
  bool detail_escaped = false;
};

// `scan` is the surface scan of the same request. The reporters of a request hand over the same
// scan, so what a scan's coverage and assessment come to is worked out once for it (for the
// repository and instant it was made for) and kept with it; nothing outlives the scan.
SurfaceCoverage build_surface_coverage(const std::filesystem::path& repository, const std::string& now,
                                       const SurfaceScanAnswer& scan);
CoverageAssessment assess_surface_coverage(const std::filesystem::path& repository, const std::string& now,
                                           const SurfaceScanAnswer& scan);
CoverageAssessment assess_surface_coverage(const std::filesystem::path& repository, const std::string& now);
// The keeping a scan of `repository` at `now` carries.
std::shared_ptr<SurfaceCoverageKept> keep_surface_coverage(const std::filesystem::path& repository,
                                                           const std::string& now);

std::string_view coverage_verdict_meaning(std::string_view verdict);
// "clean", "attention" or "blocking".
std::string_view presence_severity(std::string_view presence);
// "none" for no entries; the first six joined with ", ", then ", and {n} more".
std::string join_for_reading(const std::vector<std::string>& entries);

// Whether the verdict certifies coverage, and whether its certification survived the claim gate
// (nothing when it certifies nothing).
bool verdict_certifies(std::string_view verdict);
std::optional<bool> assessment_certified(const CoverageAssessment& assessment);

// The coverage record and the whole judgement as the record check writes them.
nlohmann::json surface_coverage_json(const SurfaceCoverage& coverage);
nlohmann::json report_surface_coverage(const CoverageAssessment& assessment);

}  // namespace morvik::engine
