#pragma once
// The commands through which the interface reaches the orchestrator loop: `loop_call` (any host
// call but a take-over), `loop_take_over` (the person's own act, in their name), `operations_machine`
// (the command centre's resources and memory), `loop_switch` (which this build always refuses) and
// `loop_state`, and `observations_read`, which reads the event log and needs no loop. Every command that needs the
// loop checks the slot first and, while it is empty, sends nothing and answers
// `k_loop_not_running`; those the person waits on give the loop `k_loop_answer_limit` to answer.

#include <filesystem>
#include <string_view>

namespace morvik::ide {

class CommandRegistry;

// Why `loop_switch` refuses, whatever position it is asked for: no loop program comes with this
// build, in any version of it, so there is nothing for the switch to start.
inline constexpr std::string_view k_loop_switch_refusal =
    "This build comes with no orchestrator loop, so it can't turn one on.";

// Whether `loop.json` in `data` records a switch position: it reads as JSON (a link standing at its
// name is never read through) and its "on" is true or false. Nothing here writes the file, and a
// file that does not read is not reported.
bool loop_switch_recorded(const std::filesystem::path& data);

void register_loop_commands(CommandRegistry& commands);

}  // namespace morvik::ide
