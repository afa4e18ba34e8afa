#pragma once
// Letting a project's held agents carry on: each held session of the project is handed the words
// kept for it, a "released" record is written for it, and the terminal watch forgets what it last
// told of the held agents so that it tells each afresh. Safe from any thread; each store's lock is
// taken for one read or change.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "ide/projects/projects_file.hpp"
#include "ide/sessions/session_registry.hpp"

namespace morvik::ide {

struct ContinuityReach;

// The project's sessions, in registry order: an orchestrator whose `project` is the project's name,
// and an agent whose repository folder is one of the project's repositories (by path key). Service,
// terminal and reader sessions never belong.
std::vector<Session> sessions_of_project(SessionRegistry& registry, const Project& project);

// Hands one held session its kept words and records "released" for it: the line "{label}: carries
// on ({n} message(s) given)", or the delivery's refusal as the line (nothing is recorded then).
// Typing happens on a thread of the delivery's own; this returns before it.
std::string release_held_session(const ContinuityReach& reach, const Session& session);

// Empties the terminal watch's memory of what it last told of each held agent.
void forget_told_agent_states(const ContinuityReach& reach);

// `release_held_sessions`: every held session of the project named exactly `project`, in registry
// order, let go as `release_held_session` does; one line each. Then the watch's memory is emptied.
// Fails only with the project look-up's sentence ("There is no project called "{name}"." or the
// project list's own).
std::expected<std::vector<std::string>, std::string> release_held_sessions(const ContinuityReach& reach,
                                                                           std::string_view project);

}  // namespace morvik::ide
