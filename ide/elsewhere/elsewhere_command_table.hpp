#pragma once
// The commands of the list of machines elsewhere, their reachability, clones from them and
// terminals on them.

namespace morvik::ide {

class CommandRegistry;

// Fills elsewhere_read, elsewhere_add, elsewhere_list, elsewhere_remove, machine_reachable,
// elsewhere_clone and elsewhere_terminal.
void register_elsewhere_commands(CommandRegistry& commands);

}  // namespace morvik::ide
