#pragma once
// Whether one session may see or act on another: the rule the built-in session tools and the
// project map apply whenever a caller names or lists other sessions.

#include <vector>

#include "ide/agents/session_record.hpp"

namespace morvik::ide {

struct SessionsContext;

// The projects `session` may see (`projects_in_scope` over the project list), in stored order; none
// when the list is unavailable.
std::vector<Project> session_projects_in_scope(const SessionsContext& context, const Session& session);

// True when both are the same session, when either is the main orchestrator, or when `target`
// belongs to a project in the caller's scope: an orchestrator by its project's name, any other
// session by its repository folder among those projects' repositories.
bool sessions_share_scope(const SessionsContext& context, const Session& caller, const Session& target);

}  // namespace morvik::ide
