#pragma once
// For tests that make a main state by hand and need what start-up registers over it: the registry
// the commands, the tool router and the inbox's hooks read, with the program's folders and every
// store the main state holds at the time it is made.

#include <memory>

#include "ide/app/setup.hpp"
#include "ide/context/folders.hpp"
#include "ide/state/state_registry.hpp"

namespace morvik::ide::test {

inline std::shared_ptr<StateRegistry> registered_states(const std::shared_ptr<MainState>& main) {
  auto states = std::make_shared<StateRegistry>();
  states->add(std::make_shared<Folders>(Folders{.data = main->data_folder, .worktrees = main->worktrees.folder}));
  register_feature_states(*states, main);
  return states;
}

}  // namespace morvik::ide::test
