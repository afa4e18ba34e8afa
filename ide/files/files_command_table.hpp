#pragma once

namespace morvik::ide {

class CommandRegistry;

// Fills files_roots, files_list, file_read and file_write.
void register_files_commands(CommandRegistry& commands);

}  // namespace morvik::ide
