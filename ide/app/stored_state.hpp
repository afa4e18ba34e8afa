#pragma once
// The start-up step that turns the data folder into the work-state part of the main state: the
// conduct settings, the event log with its newest events, the board, where the checkpoints and the
// extensions are, and the home folders of the two agent programs. It cannot fail: every problem
// ends in a store's empty state or in a notice the store holds for this run. It creates no folder
// and changes no stored file, apart from the event log's own (the overflow file taken into the
// dated series, the oldest files removed past the total limit) and a board, inbox or event file
// that could not be read, which is moved aside before anything could write over it.

#include <filesystem>
#include <memory>
#include <optional>

namespace morvik::ide {

struct BoardStore;
struct ConductStore;
class EventLog;

struct StoredState {
  std::filesystem::path checkpoints_file;   // `checkpoints.json`, not read here
  std::filesystem::path extensions_folder;  // `extensions`
  std::shared_ptr<ConductStore> conduct;
  std::shared_ptr<EventLog> events;  // its start-up notice, if any, is its problem
  std::shared_ptr<BoardStore> board;
};

StoredState load_stored_state(const std::filesystem::path& data_folder);

}  // namespace morvik::ide
