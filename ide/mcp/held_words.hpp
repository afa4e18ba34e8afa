#pragma once
// Why words for a session are being kept rather than typed in: the project's team paused, or its
// orchestrator set aside, worded for the agent that sent them.

#include <optional>
#include <string>

namespace morvik::ide {

struct Session;
struct SessionsContext;
struct SetAsideRecord;

struct SessionPause {
  std::string by;       // who paused
  std::string project;  // the paused project
};

// The pause that holds the session's work: for an orchestrator its own project's; for any other
// session the first paused project (in the project list's order) holding its repository. None when
// nothing is paused there or the conduct cannot be read.
std::optional<SessionPause> pause_for_session(SessionsContext& sessions, const Session& session);

// " in {project}" with the set-aside record's project.
std::string set_aside_place_text(const SetAsideRecord& record);

}  // namespace morvik::ide
