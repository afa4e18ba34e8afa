#pragma once
// Setting a project's orchestrator aside, so the person works in the project as in a plain IDE
// while its agents finish their step and wait; the person coming back to it; and bringing it back.
// Safe from any thread; each store's lock is taken for one read or change. Blocks while git runs.

#include <expected>
#include <string>
#include <string_view>

#include "common/clock.hpp"
#include "ide/continuity/catch_up_account.hpp"
#include "ide/projects/set_aside.hpp"

namespace morvik::ide {

struct ContinuityReach;

// Sets the orchestrator of the project (its exact name) aside: takes an automatic checkpoint
// "When the orchestrator was set aside" (going on without one when it fails), records the project
// as plain, holds every live session of the project with a "held" record each, takes the catch-up
// look's baselines and records "plain-on", which puts the project's room into plain mode. Answers
// the set-aside marker. A project set aside already answers its marker and nothing else happens.
// Fails only with the project list's sentences ("There is no project called "{project}".").
std::expected<SetAsideMarker, std::string> set_orchestrator_aside(const ContinuityReach& reach,
                                                                  std::string_view project,
                                                                  const Clock& clock = real_clock());

// Ends the set-aside of the project: its marker moves to the brought-back markers, "plain-off" is
// recorded (the room turns orchestrated again), an overlap card is raised for each overlap of an
// agent's work with the person's edits that has no open card yet (with an "overlap" record), and
// the held sessions carry on. Answers the account of what changed. Fails with "The orchestrator is
// not set aside in {project}." (nothing changes then), or, with the set-aside already ended, the
// account's or the release's sentence.
std::expected<CatchUpAccount, std::string> person_came_back(const ContinuityReach& reach, std::string_view project,
                                                            const Clock& clock = real_clock());

// Puts one overlap before the person as an inbox card asked by the agent's session (with the files
// as its basis and the overlap kept on it), and records "overlap" for the session. Nothing when the
// session is unknown, an unanswered overlap card of that session names the same files in the same
// order, or the inbox refuses the card.
void raise_overlap_card(const ContinuityReach& reach, std::string_view project, const Overlap& overlap,
                        const Clock& clock = real_clock());

// Records that the held agents carry on ("carry-on") or the orchestrator continues ("continue") on
// the person's word, without the set-aside ending.
void record_came_back(const ContinuityReach& reach, std::string_view project, std::string_view purpose,
                      const Clock& clock = real_clock());

// The person's decision on coming back to the project: "what" asks the orchestrator what happened
// (the held agents stay held), "continue" asks it to carry on and lets the held agents go,
// "carry-on" lets them go without it. Records "came-back" with the purpose and the trimmed note, and
// answers the message for the orchestrator (empty for "carry-on"). Fails with "There is no way of
// coming back called {purpose}." before anything is done, or the project look-up's sentence.
std::expected<std::string, std::string> coming_back(const ContinuityReach& reach, std::string_view project,
                                                    std::string_view purpose, std::string_view note,
                                                    const Clock& clock = real_clock());

}  // namespace morvik::ide
