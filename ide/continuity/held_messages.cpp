#include "ide/continuity/held_messages.hpp"

#include <mutex>

#include "ide/board/goals.hpp"

namespace morvik::ide {
namespace {

// Goals are retried at most once every 5 seconds, however often the round runs.
void retry_waiting_goals(MainState& main) {
  if (!goals_waiting()) return;
  static std::mutex clock_lock;
  static std::optional<std::chrono::steady_clock::time_point> last_pass;
  {
    const std::lock_guard held(clock_lock);
    if (!take_goal_pass_turn(last_pass, std::chrono::steady_clock::now())) return;
  }
  (void)deliver_waiting_goals(main);
}

}  // namespace

bool take_goal_pass_turn(std::optional<std::chrono::steady_clock::time_point>& last,
                         std::chrono::steady_clock::time_point now) {
  if (last && now - *last < std::chrono::seconds(5)) return false;
  last = now;
  return true;
}

void held_message_round(MainState& main) { retry_waiting_goals(main); }

}  // namespace morvik::ide
