#pragma once
// What the record check asks of the agent surfaces (AGENTS.md, CLAUDE.md and the other files agent
// tools load): the scan of every surface file in the repository against the decisions record, the
// reporters of its managed regions, projection, presence limit and unprojectable records, the
// extent of surfaces this install wrote, and the projection-health reading.
//
// The scan walks the whole repository for every file an agent tool would load, examines each one
// and reports the ground it could not or would not examine. The reporters, the extent and the
// coverage reading are not built yet: no surface counts toward the extent, so no sentence claims the
// surfaces match, and the reading says the projections were not examined.

#include <array>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/checks/boundaries.hpp"
#include "engine/core/checks/surface_examination.hpp"

namespace morvik::engine {

// Ground the walk took without grading it: a folder reached again under another name, or folders
// left out on purpose.
struct SurfaceBoundary {
  std::string kind;         // "surface-walk-reentry" or "surface-excluded-from-walk"
  std::string disposition;  // "already-covered" or "retained"
  std::vector<std::string> paths;
  std::string detail;
};

struct SurfaceScanResult {
  std::vector<SurfaceReaderFinding> repository;  // findings about the repository as a whole
  std::vector<SurfaceTargetResult> results;      // one per surface file, in target order
  std::vector<SurfaceBoundary> boundaries;
};

// One file to examine: its path, its row and how it was found.
std::vector<SurfaceTarget> declared_surface_targets(const std::filesystem::path& repository,
                                                    std::vector<ScanBoundary>& events);

// The findings about blocks that are gone and opt-outs the person recorded, and the surface paths
// the stamp records as written.
struct RemovedBlocks {
  std::vector<SurfaceReaderFinding> findings;
  std::set<std::string> recorded;
};
RemovedBlocks removed_block_findings(const std::filesystem::path& repository, const SurfaceExaminationContext& context);
// Whether the stamp's consent record explains that `tool`'s surface carries nothing.
bool consent_explains(const JsValue* stamp, std::string_view tool);

// Lowers a blocking custodial finding of a file the product only recognises to attention.
void cap_recognition_only(std::vector<SurfaceTargetResult>& results);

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
