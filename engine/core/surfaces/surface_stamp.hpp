#pragma once
// What the surface scan, the removed-block findings and the refresh read alike from the install
// stamp and the repository: which surfaces a repository has, which tools the person opted out of,
// which surface paths the stamp records with which block digest, and whether a file's block is the
// one this install wrote. All of them read; none writes or fails: a stamp that cannot be read
// records nothing.

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/js/js_value.hpp"
#include "engine/core/surfaces/surface_table.hpp"

namespace morvik::engine {

struct DetectedSurface {
  const SurfaceRow* row = nullptr;
  bool file_exists = false;  // the write path exists, links followed
  bool present = false;      // the tool's evidence exists, or the file does (zed: its evidence only)
};
// One entry per row of the surface table, in table order.
std::vector<DetectedSurface> present_surface_files(const std::filesystem::path& repository);

// The stamp's `surfacesExcluded` text elements, each once, in first-seen order.
std::vector<std::string> excluded_surfaces(const JsValue* stamp);

// The text of `rel` under `folder`, invalid UTF-8 replaced; nothing when it cannot be read.
std::optional<std::string> read_text_lossy(const std::filesystem::path& folder, std::string_view rel);

// The non-empty keys of the stamp's `surfaces` object.
std::set<std::string> recorded_surface_paths(const JsValue* stamp);
// The digest the stamp's `surfaces` records for `path`, or the empty text.
std::string recorded_surface_digest(const JsValue* stamp, std::string_view path);
// Whether `digest` is the normalised digest of `block` or the digest of its raw bytes.
bool digest_matches_text(std::string_view digest, std::string_view block);

// The governing region of `text`, markers included; nothing when no region governs.
std::optional<std::string> extract_block(std::string_view text);

// The block with every four-line note that says a capture is unwitnessed removed.
std::string strip_unwitnessed_capture_note(std::string_view text);

// The provenance of the block in a surface file: "current" (what this install writes now),
// "kit-owned-stale" (this install wrote it and the record has moved on since), "diverged" (someone
// changed it) or "unknown" (no block, or no digest recorded for the path).
std::string_view classify_surface(const std::filesystem::path& repository, std::string_view path, std::string_view text,
                                  const JsValue* stamp, const std::string& now);
// The same against `current`, the block this install writes now without its final LF, for a caller
// that classifies several surfaces against one rendering.
std::string_view classify_surface(std::string_view path, std::string_view text, const JsValue* stamp,
                                  std::string_view current);

}  // namespace morvik::engine
