#pragma once
// Where the person is, as their window last said, worded for an agent: the project, the room and the
// open file, then the focus record as JSON.

#include <string>

namespace morvik::ide {

struct MainState;
struct Session;

// The answer an agent reads. Never fails: a window that has not said yet (or an unreadable focus)
// and a project outside the caller's scope each answer one short sentence without the record.
std::string describe_person_focus(MainState& main, const Session& caller);

}  // namespace morvik::ide
