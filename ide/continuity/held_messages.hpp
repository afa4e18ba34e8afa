#pragma once
// One round of held-message delivery, which gives each session whose input box is clear the
// messages held for it. Until messages are held for sessions there is nothing to give.

namespace morvik::ide {

struct MainState;

void held_message_round(MainState& main);

}  // namespace morvik::ide
