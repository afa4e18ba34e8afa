#pragma once
// What the program remembers of projects whose orchestrator the person set aside: the projects
// that run plain (without their orchestrator) and the markers of when a project was set aside.
// Both tables are behind their own locks; a poisoned table counts as holding nothing.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/sync/poisonable.hpp"

namespace morvik::ide {

// When a project was set aside, and the checkpoint taken then.
struct SetAsideMarker {
  std::uint64_t at = 0;  // seconds since 1970
  std::optional<std::string> checkpoint;

  bool operator==(const SetAsideMarker&) const = default;
};

struct PlainProject {
  SetAsideMarker marker;
  std::vector<std::string> folders;  // the project's repository folders, in the project's order

  bool operator==(const PlainProject&) const = default;
};

// What the catch-up look last saw in one folder of a set-aside project.
struct LastLook {
  std::optional<std::string> head;              // the commit HEAD resolved to; none when unborn
  std::optional<std::string> branch;            // none when HEAD is detached or unborn
  std::map<std::string, std::string> statuses;  // file → "added", "deleted" or "modified"

  bool operator==(const LastLook&) const = default;
};

struct SetAsideState {
  sync::Poisonable<std::map<std::string, PlainProject, std::less<>>> plain;
  sync::Poisonable<std::map<std::string, SetAsideMarker, std::less<>>> markers;
  // Folder → what the catch-up look last saw there; entries are replaced, never removed.
  sync::Poisonable<std::map<std::string, LastLook, std::less<>>> last_looked;
};

// Records the project as running plain, replacing an older record; nothing when the lock is
// poisoned.
void record_plain_project(SetAsideState& state, std::string project, SetAsideMarker marker,
                          std::vector<std::string> folders);

// Puts the marker into the table of markers, replacing an older one; dropped when the lock is
// poisoned.
void keep_set_aside_marker(SetAsideState& state, std::string project, SetAsideMarker marker);

// The plain record's marker when the project runs plain, else its kept marker, else none.
std::optional<SetAsideMarker> shared_cache_get(SetAsideState& state, std::string_view project);

// Whether the project (its exact name) runs plain now; false when the table's lock is poisoned.
bool is_set_aside(SetAsideState& state, std::string_view project);

// The names of the projects that run plain now, in byte order; empty when the lock is poisoned.
std::vector<std::string> set_aside_projects(SetAsideState& state);

}  // namespace morvik::ide
