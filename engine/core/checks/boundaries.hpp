#pragma once
// The record of ground a scan did not examine, and the canonical form of the nearest existing
// ancestor of a path, which callers compare with a canonical repository root to tell whether a file
// that may not exist yet lies inside the repository.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/repository/record_paths.hpp"

namespace morvik::engine {

struct ScanBoundary {
  std::string code;         // a boundary kind's code, copied unchanged even when undeclared
  std::string path;         // "." for an empty path
  nlohmann::json evidence;  // the caller's facts, carried unchanged
  std::string unit;         // "directory", "file", "region" or "candidate"
};

// The unit is the declared kind's own when it names one, else the caller's, else "file".
ScanBoundary new_scan_boundary(std::string_view code, std::string_view path, nlohmann::json evidence,
                               std::optional<std::string_view> unit = std::nullopt);

}  // namespace morvik::engine
