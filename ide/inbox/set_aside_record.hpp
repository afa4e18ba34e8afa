#pragma once
// The record of a set-aside orchestrator that a session's held words wait on.

#include <optional>
#include <string>

#include "ide/projects/set_aside.hpp"

namespace morvik::ide {

class ProjectsStore;
struct Session;

struct SetAsideRecord {
  std::string project;
  SetAsideMarker marker;
};

// The set-aside record of the session's project: an orchestrator's own project, or for any other
// session the first project (in the project list's order) holding its repository that has one.
// None when no such project is set aside now, or without the set-aside projects.
std::optional<SetAsideRecord> set_aside_of_session(SetAsideState* set_aside, const ProjectsStore* projects,
                                                   const Session& session);

}  // namespace morvik::ide
