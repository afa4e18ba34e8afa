#pragma once
// The commands of the Design room's plan.

namespace morvik::ide {

class CommandRegistry;

// Fills plan_get, plan_write, plan_write_entry, plan_remove_entry, plan_mark, plan_add_reference,
// plan_remove_reference, plan_send and plan_mock_url.
void register_plan_commands(CommandRegistry& commands);

}  // namespace morvik::ide
