#pragma once
// The `project_icon` command: the icon of a folder of one of the projects, as a data address.

namespace morvik::ide {

class CommandRegistry;

// Fills `project_icon`: {"dataUrl": …} for a folder inside a project's folders that has a usable
// icon, null otherwise; never a failure.
void register_project_icon_commands(CommandRegistry& commands);

}  // namespace morvik::ide
