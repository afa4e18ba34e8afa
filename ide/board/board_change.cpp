/*
 * Turns a board change into a hand-assembled JSON payload and sends it to the interface through
 * the emitter.
 */
#include "ide/board/board_change.hpp"

#include "common/json/write.hpp"
#include "ide/state/events.hpp"

namespace morvik::ide {
namespace {

std::string_view change_word(BoardChange::Kind kind) {
  switch (kind) {
    case BoardChange::Kind::added:
      return "added";
    case BoardChange::Kind::moved:
      return "moved";
    case BoardChange::Kind::owner:
      return "owner";
    case BoardChange::Kind::evidence:
      return "evidence";
  }
  return "added";
}

}  // namespace

std::string board_change_payload(const BoardChange& change) {
  std::string out = R"({"change":")";
  out += change_word(change.change);
  out += R"(","item":)";
  // The serializer appends a complete object, so it goes in unquoted, whereas the status word
  // below needs quotes.
  serialize_board_item(change.item, out);
  out += R"(,"from":)";
  if (change.from) {
    json::append_quoted(out, status_word(*change.from));
  } else {
    out += "null";
  }
  out += '}';
  return out;
}

void emit_board_change(Emitter& emitter, const BoardChange& change) {
  emitter.emit_json("board-changed", board_change_payload(change));
  // Sent second, so a listener that reacts to it has already been sent the item's new state.
  if (change.change != BoardChange::Kind::evidence) emitter.emit("team-changed");
}

}  // namespace morvik::ide
