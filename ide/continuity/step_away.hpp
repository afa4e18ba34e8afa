#pragma once
// Stepping away from the desk and coming back: the step-away in `away.json` begins or ends, every
// project's history tells it, and the interface hears that the team's picture changed. Nobody is
// held either way.

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/clock.hpp"
#include "ide/inbox/away.hpp"
#include "ide/sessions/session_registry.hpp"

namespace morvik::ide {

class EventLog;
class ProjectsStore;
struct SessionTables;

// What stepping away and back read and tell. A store that is missing is passed over: no last
// words without the sessions, no history without the projects or the log.
struct StepAwayStores {
  std::filesystem::path data_folder;
  SessionRegistry* sessions = nullptr;
  SessionTables* tables = nullptr;
  ProjectsStore* projects = nullptr;
  EventLog* events = nullptr;
  std::string by;                          // the person's name, as they gave it; may be empty
  std::function<void()> sessions_changed;  // `sessions-changed`, then `team-changed`
};

// Steps away, saying when the person will be back ("about-8-hours", "a-few-hours", "about-a-day",
// "a-few-days", "about-a-week" or "not-sure"). A new step-away keeps the last thing the person
// said to the main or a project orchestrator; while away already, only the return time changes.
// Answers the step-away as written, or one sentence (an unknown answer, the lock, the writer).
std::expected<away::Away, std::string> step_away(const StepAwayStores& stores, std::string_view back_in,
                                                 const Clock& clock = real_clock());

// Ends the step-away and drops the questions still waiting to be filed for the absent person.
// Fails with "You haven't stepped away, so there is nothing to come back from." when not away.
std::expected<away::Away, std::string> come_back(const StepAwayStores& stores, const Clock& clock = real_clock());

}  // namespace morvik::ide
