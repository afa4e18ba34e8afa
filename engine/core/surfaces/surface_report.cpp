/*
 * Sorts finding kinds into classes by name, and answers the report and summary calls with an empty
 * optional whatever their arguments. A caller must read that as no result, not as a good one.
 */
#include "engine/core/surfaces/surface_report.hpp"

namespace morvik::engine {

std::optional<SurfaceReport> read_surface_adapter_blocks(const std::filesystem::path&, const std::string&) {
  return std::nullopt;
}

std::optional<CoverageVerdict> surface_coverage_summary(const std::filesystem::path&, const std::string&) {
  return std::nullopt;
}

// "presence-limit-invalid" belongs to a row, "surface-x" to the surface class through its prefix;
// an unlisted kind becomes unknown.
SurfaceFindingClass lookup_surface_finding(std::string_view kind) {
  if (kind == "record-reaches-no-projection" || kind == "projection-coverage-unknown" ||
      kind == "presence-bound-exceeded")
    return SurfaceFindingClass::coverage_of_verdict;
  if (kind == "presence-limit-invalid" || kind == "presence-limit-unestablished")
    return SurfaceFindingClass::coverage_of_row;
  if (kind.starts_with("surface-")) return SurfaceFindingClass::surface;
  return SurfaceFindingClass::unknown;
}

std::optional<std::string> surface_findings_summary(const std::vector<SurfaceEntry>&) { return std::nullopt; }

}  // namespace morvik::engine
