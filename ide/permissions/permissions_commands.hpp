#pragma once
// The permissions' interface commands: `permissions_view` and `permissions_change` for a project,
// and `hand_override`, which keeps the person's word that they acted against recorded decisions.
// All of them work on the blocking pool and find the permissions' context among the managed states.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace morvik::ide {

class CommandRegistry;
class EventLog;

// Appends the "override" event: "{what}, against {ids joined by ", "} — by hand: {why trimmed, or
// "no reason given"}." with the person's trimmed name. Refused, with nothing written, while the
// person has given no name.
// The person's name is read from `person.json` in `data_folder`; the event goes to `events` (none:
// nothing is recorded).
std::expected<void, std::string> hand_override(const std::filesystem::path& data_folder, EventLog* events,
                                               std::string_view project, std::string_view what,
                                               const std::vector<std::string>& against, std::string_view why);

void register_permissions_commands(CommandRegistry& commands);

}  // namespace morvik::ide
