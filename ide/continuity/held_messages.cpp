#include "ide/continuity/held_messages.hpp"

namespace morvik::ide {

void held_message_round(MainState&) {}

}  // namespace morvik::ide
