#pragma once
// Ticking the plan task a landed session was built for: its link is used up, the task line ticked
// and committed alone in the plan's home, and one sentence says what happened.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace morvik::ide {

// The task note for the landed session `session`, or none when no plan task was linked to it. The
// link is removed whatever happens; an unreadable plan, a task no longer there, one already ticked,
// a failed tick or a commit left undone each end in the note. Blocks while files and git are used.
std::optional<std::string> tick_landed_task(const std::filesystem::path& data_folder, std::string_view session);

}  // namespace morvik::ide
