/*
 * Joins fixed file names to the data folder. The conduct settings, event log and board are loaded
 * on the spot, while the checkpoints and extensions are only recorded as paths.
 */
#include "ide/app/stored_state.hpp"

#include "ide/board/board_store.hpp"
#include "ide/events/event_log.hpp"
#include "ide/sessions/conduct.hpp"

namespace morvik::ide {
namespace stdfs = std::filesystem;

StoredState load_stored_state(const stdfs::path& data_folder) {
  StoredState state;
  state.checkpoints_file = data_folder / "checkpoints.json";
  state.conduct = load_conduct(data_folder / "conduct.json");
  state.events = open_event_log(data_folder / "events.jsonl");
  state.extensions_folder = data_folder / "extensions";
  state.board = load_board(data_folder / "board.jsonl");
  return state;
}

}  // namespace morvik::ide
