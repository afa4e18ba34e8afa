#pragma once
// The terminal watch: one round every half second over every agent's screen. Each round it reviews
// the screens that may have changed (usage limits, sign-in screens, on-screen menus as cards),
// presses Enter once for the program's own first words after a start-up menu answered from its
// card, closes the cards of ended sessions, and, while projects are held back for the person who
// stepped away, tells once when each agent with words waiting starts working again or has finished
// its step and waits ("agent-working", "agent-waiting").

#include <chrono>

namespace morvik::ide {

struct ScreensContext;

// One round. The watch thread calls it about every 500 ms; `now` is the round's monotonic time.
void screen_watch_round(ScreensContext& screens,
                        std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

}  // namespace morvik::ide
