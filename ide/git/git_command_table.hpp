#pragma once
// The commands that ask git about a repository for the interface.

namespace morvik::ide {

class CommandRegistry;

// Fills worktrees_list.
void register_git_commands(CommandRegistry& commands);

}  // namespace morvik::ide
