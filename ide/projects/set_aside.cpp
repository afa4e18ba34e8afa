/*
 * Keeps and answers which projects run plain, over two maps that each have their own lock. A write
 * replaces the whole record under a name, and a read copies out what it needs while it holds the
 * lock. When a lock cannot be had, a write is dropped and a read finds nothing, and the caller is
 * not told.
 */
#include "ide/projects/set_aside.hpp"

namespace morvik::ide {

void record_plain_project(SetAsideState& state, std::string project, SetAsideMarker marker,
                          std::vector<std::string> folders) {
  auto plain = state.plain.lock();
  if (!plain) return;
  (**plain).insert_or_assign(std::move(project), PlainProject{std::move(marker), std::move(folders)});
}

void keep_set_aside_marker(SetAsideState& state, std::string project, SetAsideMarker marker) {
  auto markers = state.markers.lock();
  if (!markers) return;
  (**markers).insert_or_assign(std::move(project), std::move(marker));
}

std::optional<SetAsideMarker> shared_cache_get(SetAsideState& state, std::string_view project) {
  // A plain record wins over a kept marker of the same project. The guard lives only as long as
  // this if, so the two tables are not locked together.
  if (auto plain = state.plain.lock()) {
    if (auto it = (**plain).find(project); it != (**plain).end()) return it->second.marker;
  }
  if (auto markers = state.markers.lock()) {
    if (auto it = (**markers).find(project); it != (**markers).end()) return it->second;
  }
  return std::nullopt;
}

bool is_set_aside(SetAsideState& state, std::string_view project) {
  auto plain = state.plain.lock();
  return plain && (**plain).contains(project);
}

std::vector<std::string> set_aside_projects(SetAsideState& state) {
  std::vector<std::string> names;
  if (auto plain = state.plain.lock()) {
    for (const auto& [name, record] : **plain) names.push_back(name);
  }
  return names;
}

}  // namespace morvik::ide
