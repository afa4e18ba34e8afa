#pragma once
// The person stepping into a project's team room: their words go to the project's running
// orchestrator, marked as such; and whether a project's team is paused.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "ide/sessions/conduct.hpp"

namespace morvik::ide {

class CommandRegistry;
struct MainState;

// Sends "[stepping into the team room] {text}" (trimmed) as from the person to the first live
// orchestrator of `project` (exact name) that does not sit at a repository, remembers the trimmed
// text as said to it when `typed`, and logs the message event. Fails with "Say something first.",
// "{project}'s orchestrator is not running: start it in Talk." or the delivery's sentence. Blocks
// while it delivers.
std::expected<void, std::string> team_step_in(MainState& main, std::string_view project, std::string_view text,
                                              bool typed);

// The project's pause, or none when its team runs (or the table cannot be read).
std::optional<Pause> team_pause_of(MainState& main, std::string_view project);

// Fills team_step_in (on the blocking pool: delivery may type).
void register_team_step_in_commands(CommandRegistry& commands);

}  // namespace morvik::ide
