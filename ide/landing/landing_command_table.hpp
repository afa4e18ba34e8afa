#pragma once
// The commands of checkpoints, going back, the push setting and the plan.

namespace morvik::ide {

class CommandRegistry;

// Fills checkpoint_create, checkpoints_list, checkpoint_rewind and landing_push_set.
void register_landing_commands(CommandRegistry& commands);

}  // namespace morvik::ide
