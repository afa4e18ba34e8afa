#pragma once
// Where an agent's work and the person's own edits touched the same files, kept with an "overlap"
// card: each file both changed, with the spans of lines each side changed, and the paths git says
// would conflict. Every key is required (lists may be empty) and always written.

#include <cstdint>
#include <string>
#include <vector>

#include "common/json/fwd.hpp"

namespace morvik::ide {

struct Lines {
  std::uint32_t start = 0;
  std::uint32_t lines = 0;
  bool operator==(const Lines&) const = default;
};

struct OverlapFile {
  std::string path;
  std::vector<Lines> person;
  std::vector<Lines> agent;
  bool same_lines = false;
  bool operator==(const OverlapFile&) const = default;
};

struct Overlap {
  std::string repository;
  std::string session;
  std::string label;
  std::vector<OverlapFile> files;
  std::vector<std::string> conflicts;
  bool operator==(const Overlap&) const = default;
};

const json::Record<Lines>& json_codec(json::Tag<Lines>);
const json::Record<OverlapFile>& json_codec(json::Tag<OverlapFile>);
const json::Record<Overlap>& json_codec(json::Tag<Overlap>);

}  // namespace morvik::ide
