#pragma once
// One round of held-message delivery, which gives each session whose input box is clear the
// messages held for it, and hands goals still waiting to orchestrators that have come up since.

#include <chrono>
#include <optional>

namespace morvik::ide {

struct MainState;

void held_message_round(MainState& main);

// Whether a goal pass may begin at `now`: none began yet, or the last began 5 whole seconds ago or
// more. When it may, `last` becomes `now`. Pure.
bool take_goal_pass_turn(std::optional<std::chrono::steady_clock::time_point>& last,
                         std::chrono::steady_clock::time_point now);

}  // namespace morvik::ide
