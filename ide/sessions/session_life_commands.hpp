#pragma once
// The sessions' commands beyond starting them: resuming and dismissing an ended session.
//
// Every command finds the main state; without it, it answers "This part of Morvik is not built
// yet.". Arguments are read by the JSON toolkit with camelCase keys.

namespace morvik::ide {

class CommandRegistry;

// Fills session_resume and session_dismiss. Resuming starts a program, so it waits on the blocking
// pool.
void register_session_life_commands(CommandRegistry& commands);

}  // namespace morvik::ide
