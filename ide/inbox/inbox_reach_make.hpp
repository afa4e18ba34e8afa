#pragma once
// The inbox's reach made over the sessions' context and the stores beside it. The composition root
// makes one once the stores are loaded and registers it; tests make their own over a context of
// their own.

#include <memory>

#include "ide/inbox/inbox_reach.hpp"
#include "ide/screens/screens_context.hpp"

namespace morvik::ide {

struct AwayHold;
struct InboxStore;
struct ProjectsContext;
struct SessionsContext;

// What the inbox's reach holds besides what the sessions' context has.
struct InboxReachParts {
  std::shared_ptr<InboxStore> inbox;
  std::shared_ptr<AwayHold> away;  // what the watch last told of held agents
  std::shared_ptr<ProjectsContext> projects_context;
};

// The roads into the sessions' words, holds and resumes, over `sessions` (held as `SessionsHandle`
// holds it).
SessionRoads session_roads(SessionsContext& sessions);

// What the screen readers reach of `sessions`, with the inbox's cards (none without an inbox); the
// waiting words are read from `sessions` while it lives.
ScreensContext screens_context(SessionsContext& sessions, std::shared_ptr<AwayHold> away,
                               const std::shared_ptr<InboxStore>& inbox);

// The inbox's reach: the stores and registries of `sessions`, `parts`, the screens' context and
// the roads above.
std::shared_ptr<InboxReach> make_inbox_reach(SessionsContext& sessions, InboxReachParts parts);

}  // namespace morvik::ide
