#pragma once
// The preview's slots of the command table: `previews_list` and `preview_console`. Without the
// preview registry they answer "This part of Morvik is not built yet.".

namespace morvik::ide {

class CommandRegistry;

void register_preview_commands(CommandRegistry& commands);

}  // namespace morvik::ide
