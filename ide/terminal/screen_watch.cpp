/*
 * Defines the round as an empty body, leaving the state untouched.
 */
#include "ide/terminal/screen_watch.hpp"

namespace morvik::ide {

void screen_watch_round(MainState&) {}

}  // namespace morvik::ide
