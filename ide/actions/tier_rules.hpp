#pragma once
// The rows of the tier rule table that are settled so far: what the main orchestrator may do in a
// project's repositories. The whole catalogue of actions comes with the action catalogue; these
// rows keep their numbers there. Pure.

#include <string_view>

namespace morvik::ide {

inline constexpr int k_main_tier = 0;
inline constexpr int k_project_repositories_place = 5;

// The rule of the first row for (tier, action, place): 1 allowed, logged and told to the project's
// orchestrator; 2 handed to the project's orchestrator; 0 when no row says.
int tier_rule(int tier, int action, int place);

// The phrase of actions 0 to 6 ("starting an operations helper" … "stopping or clearing an
// orchestrator"); empty for any other number.
std::string_view action_phrase(int action);

}  // namespace morvik::ide
