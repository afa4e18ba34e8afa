#pragma once
// What the composition root fills for landing and the workflows beside it: the contexts that hand
// each feature the stores it reaches and the services of other features it calls. Start-up calls
// these once its stores are loaded; tests that make a main state by hand call them after filling it.

#include <memory>

namespace morvik::ide {

struct MainState;

// Makes the landing's context from the main state's folder, stores, emitter and checkpoints file,
// with the inbox's delivery to tell sessions, which holds the main state weakly and tells nobody
// once it is gone, and the comparison of an agent's work with the person's own edits made while the
// project was set aside; a second fill is ignored.
void fill_landing_context(const std::shared_ptr<MainState>& main);

}  // namespace morvik::ide
