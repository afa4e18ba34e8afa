#pragma once
// Marks in the event log that the person did one of the catalogued actions by hand, so the history
// shows the act beside the same act done by an agent.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/clock.hpp"
#include "ide/events/event_log.hpp"

namespace morvik::ide {

// One catalogued action as the by-hand mark names it.
struct HandAction {
  std::string_view id;
  std::string_view title;
  std::string_view tool;  // empty when agents have no tool for it
};

// The program's catalogued action with exactly this id, or none.
std::optional<HandAction> find_hand_action(std::string_view id);

// Records an "acted" event for the action `action_id`: summary "{who}: {title} — done by hand."
// (who: the person's name from `data_folder`, trimmed, or "You"), `project` when given (else
// `repository`), `by` the trimmed name when there is one, payload {action, tool (null when it has none), arguments,
// outcome "done"}. `arguments_json` is a JSON object's text. An id outside the catalogue records
// nothing. Never fails.
void record_done_by_hand(EventLog& log, const std::filesystem::path& data_folder,
                         const std::optional<std::string>& project, const std::optional<std::string>& repository,
                         std::string_view action_id, std::string_view arguments_json,
                         const Clock& clock = real_clock());

}  // namespace morvik::ide
