#pragma once
// How the engine reads an agent surface file and what it may say about it. A surface is read only
// when it is a regular file inside the repository reached by a path that is not a link, and every
// other case is told in fixed words. Custody (who may write the file), origin (whether this install
// wrote the whole of it) and governance (how the file came to be examined) each fail closed: to
// "read-only" and to "projected". Nothing here writes; nothing fails.

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/js/js_value.hpp"
#include "engine/core/surfaces/surface_table.hpp"

namespace morvik::engine {

// `repository` joined with each "/"-separated part of `rel`.
std::filesystem::path surface_destination(const std::filesystem::path& repository, std::string_view rel);
// The text with CR LF made LF and trailing white space trimmed, the form two surface texts are
// compared in, so line endings and trailing blanks never count.
std::string normalised_surface_text(std::string_view text);

// A surface file read, or the state that says why it was not: "present" with its text (UTF-8,
// invalid sequences replaced), or "absent", "unreadable" or "out-of-bounds" with a code.
struct SurfaceCustody {
  std::optional<std::string> text;
  std::string state;
  std::optional<std::string> code;  // "ENOENT", "ENOTDIR", "ENOTFILE", "outside-repository", "EPERM", "unknown"
  std::optional<std::string> kind;  // "file" when read; "not-a-regular-file" or "directory" with "ENOTFILE"
};

// The file at `rel` (slash separated) under `repository`, read under the custody rules. A file
// larger than 16 MiB, a pipe or a device is "unreadable", never waited on.
SurfaceCustody read_surface_custody(const std::filesystem::path& repository, std::string_view rel);

// Whether `path` lies inside `repository`: not a link, not hard-linked, and its parent resolving
// beneath the resolved root. A root that cannot be resolved contains nothing.
bool lies_inside_repository(const std::filesystem::path& path, const std::filesystem::path& repository);

// The canonical form of the deepest existing ancestor of `path` made absolute and normalised.
std::optional<std::filesystem::path> resolve_existing_ancestor(const std::filesystem::path& path);

// Whether the file `path`, whose metadata `st` was read without following links, has more than one
// name. A folder or a link is never hard-linked.
bool is_hard_linked(const struct stat& st);

// A surface file as the scan or the refresh found it: its path, its row, and how it was found
// ("basename" for a file matched by name at any depth).
struct SurfaceTarget {
  std::string path;
  const SurfaceRow* row = nullptr;
  std::string enrolment;
};
// Whether the target is its row's own path on a row that does not deny being canonical.
bool is_canonical_target(const SurfaceTarget& target);

inline constexpr std::string_view k_surface_origins_key = "surfaceOrigins";
inline constexpr std::string_view k_surface_origin_written = "written-by-this-install";

// "owned", "shared" or "read-only".
std::string_view resolved_custody(const SurfaceTarget& target, std::string_view text, const JsValue* stamp);
// "recorded", "sole-content" or "unknown".
std::string_view surface_origin(std::string_view path, std::string_view text, const JsValue* stamp,
                                std::string_view format);
// Whether everything outside the one governing region is what a dedicated file of `format` holds.
bool outside_region_is_ours(std::string_view text, std::string_view format);
// The extent a custody licenses: "whole-file", "managed-region" or "recognition-only".
std::string_view custody_extent(std::string_view custody);

// "projected", "enrolled-location", "recognised" or "recognition-only".
std::string_view surface_governance(std::string_view path, bool canonical, std::string_view enrolment);
struct GovernanceFacts {
  bool writes_here = true;
  bool grades_omission = true;
  bool may_block = true;
};
GovernanceFacts governance_facts(std::string_view governance);

// The finding kind a placement reason code reports as, with its default sentence; nothing for a
// code outside the table.
struct PlacementKind {
  std::string_view kind;
  std::string_view sentence;
};
std::optional<PlacementKind> placement_projection(std::string_view code);

}  // namespace morvik::engine
