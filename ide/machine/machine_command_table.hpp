#pragma once
// The machine commands the interface reads: the memory audit and the machine snapshot with the
// compile slot.

namespace morvik::ide {

class CommandRegistry;

void register_machine_commands(CommandRegistry& commands);

}  // namespace morvik::ide
