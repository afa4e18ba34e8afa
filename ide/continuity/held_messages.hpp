#pragma once
// The held-message delivery: each round it gives every session the words kept for it as one
// message, once its agent has been seen between steps with its input box free at two looks in a
// row. A held helper, a helper of a paused team and a box that holds words the system did not type
// keep the words waiting; words for a session the session list no longer has are dropped. What
// became of each attempt is kept in the session's turn record: the words going in while they are
// typed, the person's words typed without a confirmation, and, after a third failed attempt in a
// row, the person's words given back; every other word of a failed attempt waits again. The round
// also hands goals still waiting to orchestrators that have come up since.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ide/agents/session_record.hpp"

namespace morvik::ide {

struct ContinuityReach;

// One round: notices for what the event log recorded since the last round, then every session with
// words kept for it, and the goals still waiting. Blocks while it types.
void held_message_round(const ContinuityReach& reach);

// Puts words that did not go in back at the head of the session's queue, in their order and with
// the time `now`, ahead of any queued while they were being typed.
void wait_again_first(std::map<std::string, std::vector<QueuedWords>>& queues, const std::string& id,
                      std::vector<QueuedWords> words, std::uint64_t now);

// Whether a goal pass may begin at `now`: none began yet, or the last began 5 whole seconds ago or
// more. When it may, `last` becomes `now`. Pure.
bool take_goal_pass_turn(std::optional<std::chrono::steady_clock::time_point>& last,
                         std::chrono::steady_clock::time_point now);

}  // namespace morvik::ide
