#pragma once
// Counting the person's own writes into an agent's terminal, which the inbox reads to tell a
// message the person is writing from one the system left standing in the agent's box.

#include "ide/terminal/terminal.hpp"

namespace morvik::ide {

// Adds one to the screen's count of the person's writes (staying at the largest count). Nothing
// happens when the screen lock is poisoned.
void note_person_typed(LockedScreen& screen);

}  // namespace morvik::ide
