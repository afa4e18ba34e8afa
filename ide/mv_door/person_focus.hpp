#pragma once
// Where the person is, as their window last said, worded for an agent: the project, the room and the
// open file, then the focus record as JSON.

#include <span>
#include <string>

#include "ide/focus/focus.hpp"
#include "ide/projects/projects_file.hpp"

namespace morvik::ide {

// The answer an agent reads, from the focus the window last said (a default focus when it has not
// said or the focus is unreadable) and the projects the agent may see. Never fails: a window that
// has not said yet and a project outside `scope` each answer one short sentence without the record.
std::string describe_person_focus(const Focus& focus, std::span<const Project> scope);

}  // namespace morvik::ide
