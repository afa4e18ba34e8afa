#pragma once
// Writing raw bytes into a session's terminal, and following who types there: the person through
// a terminal pane or the system through its typist. A pane also sends bytes nobody typed (focus
// changes, mouse movement, answers to the program's queries); those are told apart from typing.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/clock.hpp"
#include "ide/terminal/terminal.hpp"

namespace morvik::ide {

// Hands a copy of `bytes` to the session's terminal input, written in order by its writer thread;
// nothing is translated. Fails with "the terminal list is unavailable", "session {id} has ended"
// when the session has no running terminal, or "session {id} is no longer reading input" when its
// writer has stopped. Never waits for the write.
std::expected<void, std::string> write_to_terminal(TerminalRegistry& registry, std::string_view session_id,
                                                   std::string bytes);

// How many bytes written to the session's terminal its program has not read yet; none when the
// session has no running terminal or the count cannot be read.
std::optional<std::size_t> unread_terminal_input(TerminalRegistry& registry, std::string_view session_id);

// True when `bytes` hold anything typed: false when empty or made only of reports a terminal sends
// by itself (operating-system command and device control strings, focus in and out, SGR mouse
// motion, cursor position and status answers, device attribute and mode answers). Malformed or
// unfinished sequences count as typing. Pure.
bool holds_typed_input(std::string_view bytes);

// Notes on the screen who typed `bytes` (exactly what was written): a carriage return ends the
// line (nobody types, the system's pending send is dropped); typing after it, or a whole bracketed
// paste, makes the typist the one typing since now, and the person's typing drops the pending
// send. Typing by the system, or real typing by the person, settles a resumed session's start-up
// watch. Nothing happens when the screen lock is poisoned.
void track_typed_input(LockedScreen& screen, std::uint8_t typist, std::string_view bytes,
                       const Clock& clock = real_clock());

}  // namespace morvik::ide
