#pragma once
// The no-versioning guard: a brain is changed in place or superseded, never copied into a second,
// numbered identity. It reports versioned file and folder names, a document sitting beside a
// numbered successor of itself, and versioned words in the lines of its Markdown, YAML and JSON
// documents, less what the repository declared legitimate and what its authors exempted by marker.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/checks/boundaries.hpp"
#include "engine/core/checks/check_aggregate.hpp"
#include "engine/core/checks/no_versioning.hpp"

namespace morvik::engine {

// The declarations of `legitimateNames` in the install stamp found at or above `folder`.
struct DeclaredNames {
  // "no-install", "absent", "unreadable", "undecodable", "invalid-json", "duplicate-keys", "parsed"
  // or "not-an-object".
  std::string state;
  std::string detail;
  std::vector<DeclaredName> names;
  std::vector<std::string> problems;
};
DeclaredNames read_declared_legitimate_names(const std::filesystem::path& folder);

struct NoVersioningFinding {
  std::string path;
  std::string rule;
  std::string detail;
  std::string category;  // "versioned-reference", "declaration-problem" or "configuration-problem"
  std::uint64_t line = 0;
};

struct NoVersioningScan {
  std::vector<NoVersioningFinding> findings;
  std::vector<ScanBoundary> boundaries;
  std::optional<std::string> error;  // a root that exists could not be walked; the scan stopped there
};

// The scan of `roots` (relative to `repository`, or absolute); roots that do not exist are skipped.
NoVersioningScan scan_no_versioning_corpus(const std::filesystem::path& repository,
                                           const std::vector<std::string>& roots);

// The guard "brain:check:no-versioning" over `repository` with its argument words. Exit 0 clean, 2
// attention, 1 blocking, refused or unable to look.
GuardRun check_no_versioning(const std::filesystem::path& repository, const std::vector<std::string>& words,
                             GuardAnswer answer = GuardAnswer::whole);

}  // namespace morvik::engine
