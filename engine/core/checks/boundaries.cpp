/*
 * Builds the record of one unexamined piece of ground, looking its code up only to settle the
 * unit.
 */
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
  // An undeclared code gives a null kind, so the pointer is tested before its unit is read.
  if (kind && kind->unit)
    b.unit = std::string(*kind->unit);
  else
    b.unit = std::string(unit.value_or("file"));
  return b;
}

}  // namespace morvik::engine
