#pragma once
// The bodies of the interface's commands on sessions and their terminals: list, stop, resize, read
// the screen, type into it, attach a pane, watch and unwatch, note typing, take the unconfirmed
// words, and the refusal to carry an agent on as another account. Each works on the session list,
// terminals and per-session tables of the sessions' context, takes one lock at a time, and answers a
// value or one sentence. Safe from any thread.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.hpp"
#include "ide/agents/session_record.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/terminal/terminal.hpp"

namespace morvik::ide {

struct SessionsContext;

// `session_stop`: ends the session's program and everything it started (waits up to 3 seconds).
// "the terminal list is unavailable"; "session {id} has already ended". The end itself is noted by
// the session's end watcher, without an ending note; its record then says the person ended it.
std::expected<void, std::string> stop_session(SessionsContext& context, std::string_view id);
// Ends the session's program as `stop_session_terminal` does, its record then saying `cause` ended
// it; a stop that did not happen leaves the record no cause, so whatever ends it later is not taken
// for `cause`.
std::expected<void, std::string> stop_session_for(SessionRegistry& sessions, TerminalRegistry& terminals,
                                                  std::string_view id, SessionEnd cause);

// `session_resize`: rows and columns raised to at least 2, the pseudo-terminal first, then the
// screen. "the terminal list is unavailable"; "session {id} has ended"; the terminal's own error.
std::expected<void, std::string> resize_session(SessionsContext& context, std::string_view id, std::uint16_t cols,
                                                std::uint16_t rows);

// `session_screen`: the plain text of the last min(`lines`, 200) lines of the screen, also after
// the program ended. "there is no session {id}".
std::expected<std::string, std::string> session_screen_text(SessionsContext& context, std::string_view id,
                                                            std::uint64_t lines);

// `session_write`: notes the person's typing, hands the bytes to the terminal's input (failing with
// `write_to_terminal`'s sentences), then follows who types and counts a write by the person when
// the bytes hold typing rather than the pane's own reports.
std::expected<void, std::string> write_to_session(SessionsContext& context, std::string_view id, std::string data,
                                                  const Clock& clock = real_clock());

// `session_attach`: makes `channel` the terminal's main listener after sending it the kept output
// ("replay") and, when the program has ended, its "exit"; a pane attached earlier stops receiving.
// "the terminal list is unavailable"; "there is no session {id}".
std::expected<void, std::string> attach_to_session(SessionsContext& context, std::string_view id,
                                                   TerminalChannel channel);

// `terminal_watch`: adds a watcher (the newest 8 are kept) after the same replay and exit, and
// gives its number and the screen's size; all 0 when the screen's lock is poisoned. "there is no
// session {session}".
std::expected<TerminalWatchStart, std::string> watch_session(SessionsContext& context, std::string_view session,
                                                             TerminalChannel channel);

// `terminal_unwatch`: drops the watcher with that number; nothing for an unknown session or number.
void unwatch_session(SessionsContext& context, std::string_view session, std::uint32_t watch);

// `session_typing`: the person typed to the session now.
void note_session_typing(SessionsContext& context, std::string_view id, const Clock& clock = real_clock());

// `session_take_unconfirmed`: takes out the session's unconfirmed words, leaving an empty list.
std::vector<QueuedWords> take_unconfirmed_words(SessionsContext& context, std::string_view id);

// The refusal of carrying a running agent on as another account of its own app.
inline constexpr std::string_view k_no_carry_on =
    "This build doesn't carry an agent on as another account with the same service. When an account reaches its "
    "limit, the agent waits until the limit refills.";
// The refusal of carrying a running agent's work on in another app.
inline constexpr std::string_view k_no_carry_on_elsewhere =
    "This build doesn't carry an agent's work on in another app. When an account reaches its limit, the agent "
    "waits until the limit refills.";

}  // namespace morvik::ide
