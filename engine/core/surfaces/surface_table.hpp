#pragma once
// The ten agent surfaces: the instruction file each agent tool loads, the evidence that the tool is
// used in a repository, and who may write the file.

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace morvik::engine {

struct SurfaceRow {
  std::string_view tool;
  std::string_view label;
  std::string_view path;                    // relative to the repository, "/" separated
  std::string_view format;                  // "mdc" or "markdown"
  std::string_view ownership;               // "dedicated" (the engine may write the file whole) or "shared"
  std::string_view custody;                 // "owned" or "shared"
  std::vector<std::string_view> detect;     // paths whose presence says the tool is used here
  std::vector<std::string_view> also_read;  // companions the tool reads and the engine never writes
  // True for the one surface every repository gets (AGENTS.md); the others do not say, which counts
  // as canonical at their own path.
  std::optional<bool> canonical;
  // `.rules` is a name other tools use too, so only the tool's own evidence says zed is used.
  bool evidence_only = false;
};

// The ten rows, in table order.
extern const std::array<SurfaceRow, 10> SURFACES;

// The row of `tool`, or nothing.
const SurfaceRow* surface_row_of_tool(std::string_view tool);

}  // namespace morvik::engine
