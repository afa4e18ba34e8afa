#pragma once
// The sessions' slots of the command table, and the session launcher's front door for terminals
// that run one program (the accounts' sign-in), which start-up registers as a managed state.
//
// Every command finds the sessions' context; without it, it answers "This part of Morvik is not built
// yet.". Arguments are read by the JSON toolkit (camelCase keys; a missing or unusable key is
// refused with "invalid args `KEY` for command `NAME`: …" before the body runs). The terminal
// stream goes out on the page's `onEvent` channel, one JSON message each:
// {"kind":"replay","data":…}, {"kind":"output","data":…} or {"kind":"exit","code":…}.

#include <memory>

#include "ide/command/command.hpp"
#include "ide/terminal/terminal_event.hpp"

namespace morvik::ide {

class CommandRegistry;
class StateRegistry;
struct SessionsContext;

// Fills session_start, sessions_list, session_stop, session_resize, session_screen, session_write,
// session_attach, terminal_watch, terminal_unwatch, session_typing, session_take_unconfirmed,
// session_carry_on and models_get. Starting and stopping wait on the blocking pool.
void register_sessions_commands(CommandRegistry& commands);

// Registers the `ProgramSessionStarter` that starts sign-in terminals through the launcher, in a
// 110 × 30 terminal, for as long as `context` lives.
void register_session_states(StateRegistry& states, const std::shared_ptr<SessionsContext>& context);

}  // namespace morvik::ide
