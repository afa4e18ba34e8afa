#pragma once
// What the status report asks of the agent surfaces: the comparison of the surfaces with the
// record (the scan's findings and the reporters', with how many surfaces are wired and how many
// could not be read), whether the commitments in force reach them, the lane each finding code is
// shown in and the headline sentences that sum the findings up.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/checks/surface_scan.hpp"

namespace morvik::engine {

struct SurfaceFinding {
  std::string kind;
  std::string severity;
  std::string detail;
  bool authority = false;
};

struct SurfaceReport {
  std::vector<SurfaceFinding> findings;
  std::uint64_t wired = 0;
  std::uint64_t surfaces_unreadable = 0;
};

// Never nothing: every problem is a finding. `scan` is the surface scan of the same request.
std::optional<SurfaceReport> read_surface_adapter_blocks(const std::filesystem::path& repository,
                                                         const std::string& now, const SurfaceScanAnswer& scan);
std::optional<SurfaceReport> read_surface_adapter_blocks(const std::filesystem::path& repository,
                                                         const std::string& now);

struct CoverageVerdict {
  std::string state;
  std::string detail;
  bool authority = false;
  std::optional<std::string> line;
  std::optional<std::string> means;
  std::optional<std::string> coverage_severity;
  std::optional<std::string> reading;
  std::optional<std::uint64_t> missing;
  std::optional<bool> certifies;
  std::string certified = "unknown";  // "yes", "no" or "unknown"
  std::uint64_t in_force = 0;
  std::uint64_t presented = 0;
};

// Never nothing: the coverage assessment always answers.
std::optional<CoverageVerdict> surface_coverage_summary(const std::filesystem::path& repository, const std::string& now,
                                                        const SurfaceScanAnswer& scan);
std::optional<CoverageVerdict> surface_coverage_summary(const std::filesystem::path& repository,
                                                        const std::string& now);

enum class SurfaceFindingClass { surface, coverage_of_verdict, coverage_of_row, unknown };
SurfaceFindingClass lookup_surface_finding(std::string_view kind);

struct SurfaceEntry {
  std::string code;
  std::string severity;  // "blocking" or "attention"
  std::string message;
  bool authority = false;
};

// The headline sentences for a list of surface entries: blocking kinds first, each placed kind with
// its count, and one closing sentence for kinds without a sentence of their own; nothing for none.
std::optional<std::string> surface_findings_summary(const std::vector<SurfaceEntry>& entries);

}  // namespace morvik::engine
