#pragma once

namespace morvik::ide {

class CommandRegistry;

// Fills files_roots, files_list, file_read, file_write, file_markdown, file_preview_url, files_find,
// files_find_everywhere and files_search and path_resolve.
void register_files_commands(CommandRegistry& commands);

}  // namespace morvik::ide
