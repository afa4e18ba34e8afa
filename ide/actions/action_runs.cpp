#include "ide/actions/action_runs.hpp"

namespace morvik::ide {

void notify_actions_changed(ActionRuns& runs) {
  std::vector<std::function<void()>> listeners;
  if (auto held = runs.listeners.lock()) listeners = **held;
  for (const auto& listener : listeners) listener();
}

}  // namespace morvik::ide
