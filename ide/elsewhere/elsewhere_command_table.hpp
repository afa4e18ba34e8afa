#pragma once
// The commands of the list of machines elsewhere and their reachability.

namespace morvik::ide {

class CommandRegistry;

// Fills elsewhere_read, elsewhere_add, elsewhere_list, elsewhere_remove and machine_reachable.
void register_elsewhere_commands(CommandRegistry& commands);

}  // namespace morvik::ide
