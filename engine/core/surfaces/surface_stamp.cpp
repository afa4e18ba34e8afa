/*
 * Tells which surfaces a repository shows and whether the block in a surface file still matches
 * what the stamp recorded for its path. The stamp readers share one lookup that treats a missing
 * or wrongly shaped value as nothing recorded, so a damaged stamp leads to empty answers and an
 * "unknown" provenance. The repository form of classify_surface renders today's block and hands it
 * to the text form, which holds the whole decision.
 */
#include "engine/core/surfaces/surface_stamp.hpp"

#include <system_error>

#include "common/crypto/sha256.hpp"
#include "common/fs/read_file.hpp"
#include "common/text/utf8.hpp"
#include "engine/core/js/js_text.hpp"
#include "engine/core/surfaces/managed_block.hpp"
#include "engine/core/surfaces/presence_render.hpp"
#include "engine/core/surfaces/surface_custody.hpp"

namespace morvik::engine {
namespace fs = std::filesystem;
namespace {

// A link whose target is missing counts as absent. The error_code overload reports a failed lookup
// without throwing.
bool exists_following_links(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::status(path, ec));
}

const JsValue* member(const JsValue* stamp, std::string_view key) {
  const JsObject* object = stamp ? stamp->object() : nullptr;
  return object ? object->find(key) : nullptr;
}

}  // namespace

std::vector<DetectedSurface> present_surface_files(const fs::path& repository) {
  std::vector<DetectedSurface> out;
  for (const SurfaceRow& row : SURFACES) {
    bool evidence = false;
    for (std::string_view detect : row.detect) evidence = evidence || exists_following_links(repository / detect);
    const bool file = exists_following_links(repository / row.path);
    // A lone AGENTS.md makes codex present although that row lists no detect paths, while a lone
    // .rules leaves zed not present because evidence_only stops the file from counting.
    out.push_back({&row, file, evidence || (file && !row.evidence_only)});
  }
  return out;
}

std::vector<std::string> excluded_surfaces(const JsValue* stamp) {
  std::vector<std::string> out;
  const JsValue* excluded = member(stamp, "surfacesExcluded");
  if (!excluded || !excluded->array()) return out;
  for (const JsValue& item : *excluded->array())
    if (item.string() && std::find(out.begin(), out.end(), *item.string()) == out.end()) out.push_back(*item.string());
  return out;
}

std::optional<std::string> read_text_lossy(const fs::path& folder, std::string_view rel) {
  auto bytes = morvik::fs::read_file(folder / rel, std::uint64_t{16} << 20);
  if (!bytes) return std::nullopt;
  return text::lossy_utf8(*bytes);
}

std::set<std::string> recorded_surface_paths(const JsValue* stamp) {
  std::set<std::string> out;
  const JsValue* surfaces = member(stamp, "surfaces");
  if (!surfaces || !surfaces->object()) return out;
  // Only keys are looked at, so a path whose digest is not text is still a recorded path, while
  // recorded_surface_digest answers empty for it.
  for (const JsEntry& entry : surfaces->object()->entries())
    if (!entry.key.empty()) out.insert(entry.key);
  return out;
}

std::string recorded_surface_digest(const JsValue* stamp, std::string_view path) {
  const JsValue* surfaces = member(stamp, "surfaces");
  const JsValue* found = surfaces && surfaces->object() ? surfaces->object()->find(path) : nullptr;
  return found && found->string() ? *found->string() : std::string();
}

bool digest_matches_text(std::string_view digest, std::string_view block) {
  return !digest.empty() && (digest == normalized_text_digest(block) || digest == crypto::sha256_hex(block));
}

std::optional<std::string> extract_block(std::string_view text) {
  const auto region = governing_region_bytes(text);
  if (!region) return std::nullopt;
  return std::string(text.substr(region->first, region->second - region->first));
}

std::string strip_unwitnessed_capture_note(std::string_view text) {
  std::string note;
  for (std::string_view line : k_unvouched_note) note += std::string(line) + "\n";
  std::string out(text);
  // The search resumes at the same offset because the erase moves the following text there;
  // stepping past it would miss a second note directly after the first.
  for (std::size_t at = out.find(note); at != std::string::npos; at = out.find(note, at)) out.erase(at, note.size());
  return out;
}

std::string_view classify_surface(std::string_view path, std::string_view text, const JsValue* stamp,
                                  std::string_view current) {
  const auto block = extract_block(text);
  if (!block) return "unknown";
  const std::string digest = recorded_surface_digest(stamp, path);
  if (digest.empty()) return "unknown";
  // A block that opens with another marker is not held against today's rendering: a matching
  // digest then leads to "kit-owned-stale" and any other digest to "diverged".
  if (!block->starts_with(k_mark_start)) current = {};
  if (digest_matches_text(digest, *block))
    return normalised_surface_text(*block) == normalised_surface_text(current) ? "current" : "kit-owned-stale";
  if (current.empty()) return "diverged";
  const auto stripped = [](std::string_view t) {
    // Each line of the note being removed ends in LF, so without the added one a note at the very
    // end of the block would not match.
    return strip_unwitnessed_capture_note(normalised_surface_text(t) + "\n");
  };
  return stripped(*block) == stripped(current) ? "current" : "diverged";
}

std::string_view classify_surface(const fs::path& repository, std::string_view path, std::string_view text,
                                  const JsValue* stamp, const std::string& now) {
  const auto block = extract_block(text);
  // Settles the "unknown" cases first, so no rendering is made when its result could not matter.
  if (!block || recorded_surface_digest(stamp, path).empty()) return "unknown";
  return classify_surface(path, text, stamp, current_rendering(*block, repository, now));
}

}  // namespace morvik::engine
