#pragma once
// The diagnostics commands: notes from the interface, the crash offered once, and the report the
// person prepares, reads, saves and sends.

namespace morvik::ide {

class CommandRegistry;

void register_diagnostics_commands(CommandRegistry& commands);

}  // namespace morvik::ide
