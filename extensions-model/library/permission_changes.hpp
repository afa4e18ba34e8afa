#pragma once
// How a new version changes what an extension may do, compared with the installed one. A stand-in
// for the extension library's comparison: permissions added, removed, widened or narrowed (scope
// values compared as sets), and skills or agents that newly reach the person's projects; the
// library's own wording and severities replace it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "extensions-model/manifest.hpp"

namespace morvik::extensions {

struct PermissionChange {
  std::string kind;  // "permission-added", "permission-removed", "permission-widened",
                     // "permission-narrowed", "project-capability-added"
  std::string words;
  bool operator==(const PermissionChange&) const = default;
};

// `installed` is none for a first install.
std::vector<PermissionChange> permission_changes(const Manifest* installed, const Manifest& offered);

// What the extension library adds to an offer it makes; absent from offers of a pack.
struct LibraryPart {
  std::string publisher_key;
  bool withdrawn = false;
  std::uint64_t size = 0;
  bool operator==(const LibraryPart&) const = default;
};

}  // namespace morvik::extensions
