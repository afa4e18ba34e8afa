#pragma once
// The action runs' shared part that start-up wires: the actions extensions contribute and the list
// of listeners told when they change (start-up adds the one that sends `actions-changed`). The
// runs themselves come with the actions feature.

#include <functional>
#include <vector>

#include "common/sync/poisonable.hpp"
#include "ide/actions/actions_registry.hpp"

namespace morvik::ide {

struct ActionRuns {
  ActionsRegistry registry;
  sync::Poisonable<std::vector<std::function<void()>>> listeners;
  // Told whenever tools enter or leave the actions (the tool server keeps one, to tell the agents).
  sync::Poisonable<std::vector<std::function<void()>>> tool_watchers;
};

// Calls every listener, with the list's lock released; nothing when it is poisoned.
void notify_actions_changed(ActionRuns& runs);

// Calls every tool watcher, with the list's lock released; nothing when it is poisoned.
void notify_tool_watchers(ActionRuns& runs);

// Adds a tool watcher; dropped when the list is poisoned.
void add_tool_watcher(ActionRuns& runs, std::function<void()> watcher);

}  // namespace morvik::ide
