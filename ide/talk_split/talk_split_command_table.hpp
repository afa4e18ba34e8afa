#pragma once
// The talk split's slots of the command table. Both commands find the talk split's context; without
// it, they answer "This part of Morvik is not built yet.". The file is read and written, and the
// loop asked, on the blocking pool.

namespace morvik::ide {

class CommandRegistry;

// Fills talk_split_set and talk_split_list.
void register_talk_split_commands(CommandRegistry& commands);

}  // namespace morvik::ide
