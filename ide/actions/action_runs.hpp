#pragma once
// The action runs' shared part that start-up wires: the list of listeners told when the actions
// that extensions contribute change (start-up adds the one that sends `actions-changed`). The
// runs themselves come with the actions feature.

#include <functional>
#include <vector>

#include "common/sync/poisonable.hpp"

namespace morvik::ide {

struct ActionRuns {
  sync::Poisonable<std::vector<std::function<void()>>> listeners;
};

// Calls every listener, with the list's lock released; nothing when it is poisoned.
void notify_actions_changed(ActionRuns& runs);

}  // namespace morvik::ide
