#pragma once
// What the record check asks of the agent surfaces (AGENTS.md, CLAUDE.md and the other files agent
// tools load): the scan of each surface against the decisions record, the reporters of its managed
// regions, projection, presence limit and unprojectable records, the extent of surfaces this
// install wrote, and the projection-health reading.
//
// The examination of a surface's managed block against the record is not built yet. Until it is,
// every surface file found at its place in the surface table is reported as not compared (an
// attention finding, never a pass), no surface counts toward the extent, so no sentence claims the
// surfaces match, and the reading says the projections were not examined.

#include <array>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/surfaces/surface_table.hpp"

namespace morvik::engine {

// One finding of a surface reader. `capped_by` names the governance word that lowered its severity.
struct SurfaceReaderFinding {
  std::string kind;
  std::string severity;  // "blocking" or "attention"
  std::string detail;
  std::optional<std::string> capped_by;
};

struct ScannedSurface {
  std::string path;
  std::vector<SurfaceReaderFinding> findings;
};

struct SurfaceScanResult {
  std::vector<SurfaceReaderFinding> repository;  // findings about the repository as a whole
  std::vector<ScannedSurface> surfaces;          // one per surface file, in table order
};

// The surface scan of `repository`, or the sentence saying why it could not run.
std::expected<SurfaceScanResult, std::string> scan_surfaces(const std::filesystem::path& repository,
                                                            const std::string& now);

std::vector<SurfaceReaderFinding> report_surface_regions(const std::filesystem::path& repository);
std::vector<SurfaceReaderFinding> report_surface_projection(const std::filesystem::path& repository,
                                                            const std::string& now);
std::vector<SurfaceReaderFinding> presence_limit_findings(const std::filesystem::path& repository,
                                                          const std::string& now);
std::vector<SurfaceReaderFinding> report_unprojectable_records(const std::filesystem::path& repository,
                                                               const std::string& now);

// The surfaces this install compared under its own custody (owned) and under custody shared with
// the person (shared), each in table order.
struct SurfaceExtent {
  std::vector<std::string> owned;
  std::vector<std::string> shared;
};
SurfaceExtent scan_surface_file(const std::filesystem::path& repository);

// The projection-health reading. A certification, when the reading makes one, may be withheld.
struct SurfaceCoverageReading {
  std::string state;
  std::string coverage_severity;  // "clean", "attention" or "blocking"
  std::string reason;
  std::optional<bool> certified;  // nothing when the reading certifies nothing
  bool certification_withheld = false;
  std::optional<std::string> certification_reason;
  std::uint64_t in_force = 0;
  std::uint64_t presented = 0;
};
SurfaceCoverageReading assess_surface_coverage(const std::filesystem::path& repository, const std::string& now);

// The agent-surface coverage part of a reading, and the whole reading, as JSON objects.
nlohmann::json surface_coverage_json(const SurfaceCoverageReading& reading);
nlohmann::json report_surface_coverage(const SurfaceCoverageReading& reading);

}  // namespace morvik::engine
