#pragma once
// Tells the interface of a board change: "board-changed" with {change, item, from}, then, unless
// the change was evidence, "team-changed" without a payload. Installed as the board's notifier at
// start-up; reports nothing to its caller.

#include <string>

#include "ide/board/board_store.hpp"

namespace morvik::ide {

class Emitter;

// The "board-changed" payload: {"change": word, "item": the item's object, "from": status word or null}.
std::string board_change_payload(const BoardChange& change);

void emit_board_change(Emitter& emitter, const BoardChange& change);

}  // namespace morvik::ide
