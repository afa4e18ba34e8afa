#pragma once
// What the record check asks of the agent surfaces (AGENTS.md, CLAUDE.md and the other files agent
// tools load): the scan of every surface file in the repository against the decisions record, the
// reporters of its managed regions, projection, presence limit and unprojectable records, the
// extent of surfaces this install wrote, and the projection-health reading.
//
// The scan walks the whole repository for every file an agent tool would load, examines each one
// and reports the ground it could not or would not examine. The reporters read the scan's answer
// when a caller hands it over, so one request walks the repository once.

#include <array>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/base/shared_work.hpp"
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

// What the reporters make of one scan, worked out for the first that asks (see surface_coverage.hpp).
struct SurfaceCoverageKept;

struct SurfaceScanResult {
  std::vector<SurfaceReaderFinding> repository;  // findings about the repository as a whole
  std::vector<SurfaceTargetResult> results;      // one per surface file, in target order
  std::vector<SurfaceBoundary> boundaries;
  // Shared by the copies of a scan made by scan_surfaces; none for one put together by hand.
  std::shared_ptr<SurfaceCoverageKept> kept;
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

// The scan's answer, or the sentence saying why it could not run.
using SurfaceScanAnswer = std::expected<SurfaceScanResult, std::string>;

// Lowers a blocking custodial finding of a file the product only recognises to attention.
void cap_recognition_only(std::vector<SurfaceTargetResult>& results);

// The surface files the walk of `repository` finds, in target order, with the ground it took; or
// the sentence saying why the walk could not run. Reads only the repository's folders and names,
// nothing of the ledger, so it may run beside the ledger's reading. Safe from any thread.
struct SurfaceWalk {
  std::vector<SurfaceTarget> targets;
  std::vector<ScanBoundary> events;
  std::optional<std::string> failure;
};
SurfaceWalk walk_surface_targets(const std::filesystem::path& repository);

// The walk of a repository for its scan to take: started beside other work when the repository holds
// a decisions record, which the scan compares the surfaces with; else made only if the scan asks.
class SurfaceWalkAhead {
 public:
  explicit SurfaceWalkAhead(std::filesystem::path repository);
  SurfaceWalk take() { return walk_.valid() ? walk_.get() : walk_surface_targets(repository_); }

 private:
  std::filesystem::path repository_;
  SideWork<SurfaceWalk> walk_;
};

// The surface scan of `repository`, or the sentence saying why it could not run.
std::expected<SurfaceScanResult, std::string> scan_surfaces(const std::filesystem::path& repository,
                                                            const std::string& now);
// The same scan taking the walk of the same repository from `walked`, which it calls once, only
// when there is a record to compare the surfaces with.
std::expected<SurfaceScanResult, std::string> scan_surfaces(const std::filesystem::path& repository,
                                                            const std::string& now,
                                                            const std::function<SurfaceWalk()>& walked);

std::vector<SurfaceReaderFinding> report_surface_regions(const std::filesystem::path& repository);
// Whether the record reaches any surface, and surfaces the person opted out of that still carry a
// block; `scan` is the scan of the same request.
std::vector<SurfaceReaderFinding> report_surface_projection(const std::filesystem::path& repository,
                                                            const std::string& now, const SurfaceScanAnswer& scan);
std::vector<SurfaceReaderFinding> report_surface_projection(const std::filesystem::path& repository,
                                                            const std::string& now);
// A presence bound that cannot be established, is not usable, or is exceeded by the commitments in
// force.
std::vector<SurfaceReaderFinding> presence_limit_findings(const std::filesystem::path& repository,
                                                          const std::string& now, const SurfaceScanAnswer& scan);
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

}  // namespace morvik::engine
