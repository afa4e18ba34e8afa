#pragma once
// The interface's commands over recipes, their runs and the actions: listing a project's recipes,
// running and resuming them as the person, a project's runs, the recent acts shaped as steps,
// saving, and the list of every action.

namespace morvik::ide {

class CommandRegistry;

void register_recipe_commands(CommandRegistry& commands);

}  // namespace morvik::ide
