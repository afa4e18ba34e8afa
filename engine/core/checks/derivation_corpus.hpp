#pragma once
// The documents under a brain's roots and what their headers declare: the authority class, layer
// and standing readings, the short name (Cited-As) and the last verification date (Verified-At),
// with the short names claimed twice and every place the walk could not read.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/checks/boundaries.hpp"
#include "engine/core/checks/header_values.hpp"

namespace morvik::engine {

struct CorpusDocument {
  std::string path;  // relative to the repository, "/" separators
  HeaderReading authority;
  HeaderReading layer;
  HeaderReading standing;
  std::optional<std::string> cited_as;
  std::optional<std::string> verified_at;
};

struct CorpusCollision {
  std::string name;
  std::vector<std::string> paths;
};

struct CorpusIndex {
  std::vector<CorpusDocument> documents;
  std::vector<CorpusCollision> collisions;
  // Every place not read: the walk's boundaries, then each file that could not be read or decoded,
  // with paths relative to the repository.
  std::vector<ScanBoundary> skips;
  std::uint64_t offered = 0;
  std::uint64_t read = 0;
};

// The Markdown documents under each root (relative to `repository`), as the derivation corpus scan
// lists them. Never fails: an unreadable folder or file, or bytes that are not UTF-8, become skips.
CorpusIndex scan_derivation_corpus(const std::filesystem::path& repository, const std::vector<std::string>& roots);

}  // namespace morvik::engine
