/*
 * Hands out the shared activity check and prunes two per-session tables, skipping a table whose
 * lock is poisoned.
 */
#include "ide/terminal/screen_watch_state.hpp"

#include <set>

namespace morvik::ide {

std::shared_ptr<AgentActivity> agent_activity_handle(ScreenWatchState& state) {
  if (auto held = state.activity.lock()) return **held;
  // Not stored in the state, so each call under a poisoned lock starts another cache.
  return std::make_shared<BusyMarkerCheck>();
}

void forget_ended_sessions(ScreenWatchState& state, const std::vector<std::string>& live_ids) {
  const std::set<std::string, std::less<>> live(live_ids.begin(), live_ids.end());
  if (auto choices = state.screen_choices.lock()) {
    // With live ids {a}, entries a and b shrink to a; an empty list clears the table.
    std::erase_if(**choices, [&](const auto& entry) { return !live.contains(entry.first); });
  }
  if (auto waits = state.after_menu_waits.lock()) {
    std::erase_if(**waits, [&](const auto& entry) { return !live.contains(entry.first); });
  }
}

}  // namespace morvik::ide
