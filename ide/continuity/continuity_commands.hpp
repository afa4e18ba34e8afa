#pragma once
// The interface commands of the set-aside features.

namespace morvik::ide {

class CommandRegistry;

// Fills coming_back, plain_set and plain_get.
void register_continuity_commands(CommandRegistry& commands);

}  // namespace morvik::ide
