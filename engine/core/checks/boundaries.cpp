#include "engine/core/checks/boundaries.hpp"

#include "engine/core/checks/reference_kinds.hpp"
#include "engine/core/repository/record_paths.hpp"

namespace morvik::engine {

ScanBoundary new_scan_boundary(std::string_view code, std::string_view path, nlohmann::json evidence,
                               std::optional<std::string_view> unit) {
  ScanBoundary b;
  b.code = std::string(code);
  b.path = path.empty() ? "." : std::string(path);
  b.evidence = std::move(evidence);
  const BoundaryKind* kind = lookup_boundary_kind(code);
  if (kind && kind->unit)
    b.unit = std::string(*kind->unit);
  else
    b.unit = std::string(unit.value_or("file"));
  return b;
}

std::optional<std::filesystem::path> canonical_existing_ancestor(const std::filesystem::path& path) {
  std::filesystem::path current = normalize_path(path);
  for (;;) {
    if (auto canonical = canonical_path(current)) return *canonical;
    const std::filesystem::path parent = current.parent_path();
    if (parent.empty() || parent == current) return std::nullopt;
    current = parent;
  }
}

}  // namespace morvik::engine
