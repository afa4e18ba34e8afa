#pragma once
// The person stepping into a project's team room: their words go to the project's running
// orchestrator through the one road of delivery, marked as such.

#include <expected>
#include <string>
#include <string_view>

namespace morvik::ide {

class CommandRegistry;
struct InboxReach;

// Sends "[stepping into the team room] {text}" (trimmed) as from the person to the first live
// orchestrator of `project` (exact name) that does not sit at a repository, remembers the trimmed
// text as said to it when `typed`, and logs the message event. Fails with "Say something first.",
// "{project}'s orchestrator is not running: start it in Talk." or the delivery's sentence. Blocks
// while it delivers.
std::expected<void, std::string> team_step_in(const InboxReach& reach, std::string_view project, std::string_view text,
                                              bool typed);

// Fills team_step_in (on the blocking pool: delivery may type).
void register_team_step_in_commands(CommandRegistry& commands);

}  // namespace morvik::ide
