#pragma once
// The inbox's side of the screen readers: the cards an agent's screen raises and answers, kept in
// the inbox store; and what the readers reach, put together from the main state.

#include <memory>

#include "ide/screens/screen_cards.hpp"
#include "ide/screens/screens_context.hpp"

namespace morvik::ide {

struct InboxStore;
struct MainState;

// The inbox's cards as the screen readers see them; events go to `events` while the inbox has no
// log of its own. Holds both for as long as it lives.
std::shared_ptr<ScreenCards> inbox_screen_cards(std::shared_ptr<InboxStore> inbox, std::shared_ptr<EventLog> events);

// What the screen readers reach of `main`, with its inbox's cards (none without an inbox). The
// waiting words are read from `main`, which must outlive the context.
ScreensContext screens_context_of(MainState& main);

}  // namespace morvik::ide
