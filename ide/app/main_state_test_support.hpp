#pragma once
// For the tests that still reach the stores beside the sessions' through the main state: a session
// rig (session_test_support.hpp) with a main state made over its sessions' context.

#include <memory>

#include "ide/app/main_state.hpp"
#include "ide/sessions/session_test_support.hpp"

namespace morvik::ide::test {

struct MainStateRig : SessionRig {
  MainStateRig() {
    main = std::make_shared<MainState>(context);
    main->self.set(main);
  }
  ~MainStateRig() {
    // The sessions end while the main state they reach is still here, as in the program.
    stop_sessions();
    if (!eventually([&] { return main.use_count() == 1; }))
      ADD_FAILURE() << "work on a thread of its own still holds the main state after 10 s";
  }

  std::shared_ptr<MainState> main;
};

}  // namespace morvik::ide::test
