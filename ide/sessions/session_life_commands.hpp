#pragma once
// The sessions' commands beyond starting a helper: resuming and dismissing an ended session, and
// starting the orchestrators in their seats.
//
// Every command finds the main state; without it, it answers "This part of Morvik is not built
// yet.". Arguments are read by the JSON toolkit with camelCase keys.

namespace morvik::ide {

class CommandRegistry;

// Fills session_resume, session_dismiss, orchestrator_start and main_orchestrator_start. Whatever
// starts a program waits on the blocking pool.
void register_session_life_commands(CommandRegistry& commands);

}  // namespace morvik::ide
