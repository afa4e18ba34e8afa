#pragma once
// What the session commands ask of the features above the sessions once a session is running again.
// The composition root registers them at start-up; a hook left empty does nothing.

#include <functional>

namespace morvik::ide {

struct Session;

struct SessionHooks {
  // Runs after a session was resumed or started again (the questions kept for the main
  // orchestrator's chat while it was not running are filed into it then).
  std::function<void(const Session& session)> after_resumed;
};

}  // namespace morvik::ide
