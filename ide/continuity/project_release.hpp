#pragma once
// Letting one project's held sessions carry on when the person says so through an orchestrator, or
// comes back: while the person has paused everyone in the project, only its held orchestrators are
// let go and its helpers stay held. Safe from any thread; returns before the kept words are typed.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace morvik::ide {

struct ContinuityReach;

// One line per session let go, in the project's session order: "{label}: carries on ({n}
// message(s) given)", or the delivery's refusal for a session it could not reach. Each one let go
// gets a "released" record. Fails only with the project look-up's sentence.
std::expected<std::vector<std::string>, std::string> release_project_held_sessions(const ContinuityReach& reach,
                                                                                   std::string_view project);

}  // namespace morvik::ide
