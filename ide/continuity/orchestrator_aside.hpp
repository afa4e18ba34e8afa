#pragma once
// Setting a project's orchestrator aside, so the person works in the project as in a plain IDE
// while its agents finish their step and wait. Safe from any thread; blocks while git runs.

#include <expected>
#include <string>
#include <string_view>

#include "common/clock.hpp"
#include "ide/continuity/set_aside.hpp"

namespace morvik::ide {

struct MainState;

// Sets the orchestrator of the project (its exact name) aside: takes an automatic checkpoint
// "When the orchestrator was set aside" (going on without one when it fails), records the project
// as plain, holds every live session of the project with a "held" record each, takes the catch-up
// look's baselines and records "plain-on", which puts the project's room into plain mode. Answers
// the set-aside marker. A project set aside already answers its marker and nothing else happens.
// Fails only with the project list's sentences ("There is no project called "{project}".").
std::expected<SetAsideMarker, std::string> set_orchestrator_aside(MainState& main, std::string_view project,
                                                                  const Clock& clock = real_clock());

}  // namespace morvik::ide
