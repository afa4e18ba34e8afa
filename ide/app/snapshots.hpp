#pragma once
// The shared way to read the project list of the main state: a copy taken under the store's lock,
// which is let go at once, so callers never hold it while they run git or touch files. Also the one
// rule for which projects a session may see. (The session list's copies: session_registry.hpp.)

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "ide/projects/projects_file.hpp"

namespace morvik::ide {

struct MainState;
struct Session;

// Copies of every project in stored order, or the load error, or "the project list is unavailable".
std::expected<std::vector<Project>, std::string> projects_snapshot(const MainState& main);

// The project named exactly `name` (letter case counts); else the snapshot's error, or
// "There is no project called "{name}".".
std::expected<Project, std::string> find_project(const MainState& main, std::string_view name);

// The projects `session` may see, in stored order; none when the list is unavailable. A helper (no
// seat) sees the projects holding a repository at its repository path (same path key); the main
// orchestrator sees every project; a project's or repository's orchestrator sees the project named
// exactly as its own.
std::vector<Project> projects_in_scope(const MainState& main, const Session& session);

}  // namespace morvik::ide
