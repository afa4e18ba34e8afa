#pragma once
// One round of the screen watch, which reads each agent's terminal screen and tells working from
// waiting. Until agent sessions run in terminals there is no screen to read, so a round does nothing.

namespace morvik::ide {

struct MainState;

void screen_watch_round(MainState& main);

}  // namespace morvik::ide
