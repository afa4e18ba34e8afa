#pragma once
// The sessions' commands beyond starting a helper: resuming and dismissing an ended session,
// starting the orchestrators in their seats, the words queued for a session's next step, the
// teams' conduct and pause, the models sessions and apps run on, readers, installing an agent
// program, and clearing a session away.
//
// Every command finds the sessions' context; without it, it answers "This part of Morvik is not built
// yet.". Arguments are read by the JSON toolkit with camelCase keys.

#include <optional>
#include <string>

namespace morvik::ide {

class CommandRegistry;
struct Session;
struct SessionsContext;

// Why Resume would not start the ended `session` again (as `session_offers` tells the pane), or
// none when it would: `resume_refusal` under the accounts it ran under, save for a Codex helper
// in its own worktree whose conversation is found to be its own. Reads folders; starts nothing.
std::optional<std::string> why_not_resumed(SessionsContext& context, const Session& session);

// Fills session_resume, session_dismiss, orchestrator_start, main_orchestrator_start,
// session_queue, session_unqueue, session_stop_and_send, session_turn, session_take_given_back,
// conduct_view, conduct_set_waking, team_pause, session_model, session_model_set,
// session_model_cancel, session_model_restart, models_set, session_read, agent_install,
// session_clear and session_switch_account. Whatever starts a program or writes a file waits
// on the blocking pool.
void register_session_life_commands(CommandRegistry& commands);

}  // namespace morvik::ide
