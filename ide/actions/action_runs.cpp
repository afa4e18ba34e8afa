/*
 * Copies a list of callbacks under its lock and calls the copies once it is released, so a
 * callback may add a watcher without waiting on a lock its own caller holds.
 */
#include "ide/actions/action_runs.hpp"

namespace morvik::ide {

namespace {

void call_all(sync::Poisonable<std::vector<std::function<void()>>>& list) {
  std::vector<std::function<void()>> copies;
  if (auto held = list.lock()) copies = **held;
  for (const auto& call : copies) call();
}

}  // namespace

void notify_actions_changed(ActionRuns& runs) { call_all(runs.listeners); }

void notify_tool_watchers(ActionRuns& runs) { call_all(runs.tool_watchers); }

void add_tool_watcher(ActionRuns& runs, std::function<void()> watcher) {
  if (auto held = runs.tool_watchers.lock()) (*held)->push_back(std::move(watcher));
}

}  // namespace morvik::ide
