#pragma once
// Continuity's reach made over the sessions' context, the inbox's reach and continuity's own store.
// The composition root makes one once the stores are loaded and registers it; tests make their own
// over a context of their own.

#include <filesystem>
#include <memory>

#include "ide/continuity/continuity_reach.hpp"

namespace morvik::ide {

struct SessionsContext;

// What continuity's reach holds besides what the sessions' context has.
struct ContinuityReachParts {
  std::shared_ptr<ContinuityStore> store;
  std::shared_ptr<InboxReach> inbox_reach;  // its inbox is continuity's
  std::shared_ptr<AwayHold> away;
  std::shared_ptr<LandingContext> landing;  // null: no checkpoints are made
  std::filesystem::path checkpoints_file;
};

// Continuity's reach: the stores, registries and tables of `sessions` (its kept words and held set
// are held as `SessionsHandle` holds the context), `parts`, and the roads into the sessions' holds,
// pauses and releases.
std::shared_ptr<ContinuityReach> make_continuity_reach(SessionsContext& sessions, ContinuityReachParts parts);

}  // namespace morvik::ide
