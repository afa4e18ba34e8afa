#pragma once
// The inbox's side of the screen readers: the cards an agent's screen raises and answers, kept in
// the inbox store.

#include <memory>

#include "ide/screens/screen_cards.hpp"

namespace morvik::ide {

class EventLog;
struct InboxStore;

// The inbox's cards as the screen readers see them; events go to `events` while the inbox has no
// log of its own. Holds both for as long as it lives.
std::shared_ptr<ScreenCards> inbox_screen_cards(std::shared_ptr<InboxStore> inbox, std::shared_ptr<EventLog> events);

}  // namespace morvik::ide
