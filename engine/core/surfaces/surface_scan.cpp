/*
 * Reports which known surfaces stand in a repository and says plainly that none was compared with
 * the decisions record. The scan looks only at whether each path exists, and the narrower reports
 * return empty lists. The coverage reading is fixed at "not-examined", and two functions turn such
 * a reading into JSON, the fuller one embedding the shorter.
 */
#include "engine/core/surfaces/surface_scan.hpp"

#include <system_error>

namespace morvik::engine {
namespace fs = std::filesystem;
using json = nlohmann::json;

std::expected<SurfaceScanResult, std::string> scan_surfaces(const fs::path& repository, const std::string&) {
  SurfaceScanResult scan;
  for (const SurfaceRow& row : SURFACES) {
    // With an error code a failed lookup does not throw; its status counts as not existing, so
    // that row is skipped.
    std::error_code ec;
    // A link is counted as the surface it stands for; nothing is read through it here.
    if (!fs::exists(fs::symlink_status(repository / row.path, ec))) continue;
    // Each surface found carries an attention finding, so its presence cannot pass for a
    // successful check.
    scan.surfaces.push_back(
        {std::string(row.path),
         {{"record-comparison-unavailable", "attention",
           std::string(row.path) +
               " was not compared with the decisions record: this engine does not examine agent surfaces yet, so "
               "this check does not vouch for what it tells agents.",
           std::nullopt}}});
  }
  return scan;
}

std::vector<SurfaceReaderFinding> report_surface_regions(const fs::path&) { return {}; }
std::vector<SurfaceReaderFinding> report_surface_projection(const fs::path&, const std::string&) { return {}; }
std::vector<SurfaceReaderFinding> presence_limit_findings(const fs::path&, const std::string&) { return {}; }
std::vector<SurfaceReaderFinding> report_unprojectable_records(const fs::path&, const std::string&) { return {}; }

SurfaceExtent scan_surface_file(const fs::path&) { return {}; }

SurfaceCoverageReading assess_surface_coverage(const fs::path&, const std::string&) {
  return {.state = "not-examined",
          .coverage_severity = "attention",
          .reason = "the projections of the record onto agent surfaces are not examined by this engine yet"};
}

json surface_coverage_json(const SurfaceCoverageReading& reading) {
  return {{"state", reading.state},
          {"coverageSeverity", reading.coverage_severity},
          {"inForce", reading.in_force},
          {"presented", reading.presented}};
}

// Empty optionals become JSON null, so the keys "certified" and "certificationReason" are present
// either way.
json report_surface_coverage(const SurfaceCoverageReading& reading) {
  return {{"state", reading.state},
          {"coverageSeverity", reading.coverage_severity},
          {"reason", reading.reason},
          {"certified", reading.certified ? json(*reading.certified) : json()},
          {"certificationWithheld", reading.certification_withheld},
          {"certificationReason", reading.certification_reason ? json(*reading.certification_reason) : json()},
          {"coverage", surface_coverage_json(reading)}};
}

}  // namespace morvik::engine
