#pragma once
// The features' reaches made over the main state, for code that still holds the main state rather
// than the reach start-up registers. Made in ide/app (main_state_reaches.cpp).

#include <memory>

namespace morvik::ide {

struct ContinuityReach;
struct InboxReach;
struct MainState;
struct ScreensContext;

// What the screen readers reach of `main`, with its inbox's cards (none without an inbox); the
// waiting words are read from `main` while it lives.
ScreensContext screens_context_of(MainState& main);

// What the inbox reaches of `main`: its stores and registries, and roads into the sessions that hold
// `main` weakly once it knows its own handle (plainly before). The projects' context is a shared
// part of `main`, which the reach holds while it lives.
std::shared_ptr<InboxReach> inbox_reach_of(MainState& main);

// What continuity reaches of `main`: its stores and registries with continuity's own, the sessions'
// kept words and held set (shared parts of `main`, which the reach holds while it lives), the
// inbox's reach, and roads into the sessions made as the inbox's are.
std::shared_ptr<ContinuityReach> continuity_reach_of(MainState& main);

}  // namespace morvik::ide
