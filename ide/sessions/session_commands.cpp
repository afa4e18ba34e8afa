/*
 * Carries out the page's session commands by finding the session's terminal in the shared context
 * and handing the work to the terminal functions. A missing terminal or a failed call becomes a
 * sentence for the page; unwatching and the typing notes pass over it in silence. Stopping and
 * writing also keep notes beside the terminal: who ended the session, and when the person last
 * typed. Those notes are made before the terminal is touched, so other threads that react to the
 * terminal find them in place.
 */
#include "ide/sessions/session_commands.hpp"

#include <algorithm>

#include "ide/sessions/person_typed.hpp"
#include "ide/sessions/session_tables.hpp"
#include "ide/sessions/sessions_context.hpp"
#include "ide/terminal/terminal_end.hpp"
#include "ide/terminal/typed_input.hpp"

namespace morvik::ide {
namespace {

// A request for 5000 lines gets 200; one for 10 gets 10.
constexpr std::uint64_t k_most_screen_lines = 200;
// How long a screen's reader waits for the notes the start draws after the list is back: git's
// checks of a few worktrees take far less; a git that hangs leaves the screen read as it stands.
constexpr std::chrono::milliseconds k_longest_note_wait{30'000};

std::string no_session(std::string_view id) { return "there is no session " + std::string(id); }

}  // namespace

// The page's stop button and the person are one and the same here, so the end is recorded as the
// person's.
std::expected<void, std::string> stop_session(SessionsContext& context, std::string_view id) {
  return stop_session_for(*context.sessions, *context.terminals, id, SessionEnd::person);
}

std::expected<void, std::string> stop_session_for(SessionRegistry& sessions, TerminalRegistry& terminals,
                                                  std::string_view id, SessionEnd cause) {
  // Noted first: the end may be noted by the session's end watcher before the stop returns.
  note_session_end_cause(sessions, id, cause);
  auto stopped = stop_session_terminal(terminals, id);
  // The session may run on after a failed stop, and the cause noted above would then be pinned on
  // a later, unrelated end.
  if (!stopped) forget_session_end_cause(sessions, id);
  return stopped;
}

std::expected<void, std::string> resize_session(SessionsContext& context, std::string_view id, std::uint16_t cols,
                                                std::uint16_t rows) {
  // `PtySize` takes rows first, while this function takes columns first; swapping them would
  // compile without a complaint.
  const platform::PtySize size{std::max<std::uint16_t>(rows, 2), std::max<std::uint16_t>(cols, 2)};
  return resize_terminal(*context.terminals, id, size);
}

std::expected<std::string, std::string> session_screen_text(SessionsContext& context, std::string_view id,
                                                            std::uint64_t lines) {
  auto screen = find_terminal(*context.terminals, id);
  // The screen of a session the start brings back is there once the list is back (taking the list
  // waits for that), and its note soon after.
  if (!screen && find_session(*context.sessions, id)) screen = find_terminal(*context.terminals, id);
  if (!screen) return std::unexpected(no_session(id));
  // The result is ignored on purpose: once the wait runs out, the screen is read as it is.
  context.pending_notes.wait(k_longest_note_wait);
  return terminal_screen_text(**screen, static_cast<std::size_t>(std::min(lines, k_most_screen_lines)));
}

std::expected<void, std::string> write_to_session(SessionsContext& context, std::string_view id, std::string data,
                                                  const Clock& clock) {
  // Noted even when the write below fails, for instance because the session has ended.
  note_session_typing(context, id, clock);
  // A failed write returns here, so bytes that never reached the terminal are not followed or
  // counted as typing.
  if (auto written = write_to_terminal(*context.terminals, id, data); !written) return written;
  if (const auto screen = find_terminal(*context.terminals, id)) {
    track_typed_input(**screen, k_typing_person, data, clock);
    if (holds_typed_input(data)) note_person_typed(**screen);
  }
  return {};
}

std::expected<void, std::string> attach_to_session(SessionsContext& context, std::string_view id,
                                                   TerminalChannel channel) {
  // The screen is copied out under the list's lock and the listener attached after the block has
  // released it, so sending the replay doesn't hold up other users of the list.
  SharedScreen screen;
  {
    auto screens = context.terminals->screens.lock();
    if (!screens) return std::unexpected(std::string("the terminal list is unavailable"));
    const auto found = (*screens)->find(id);
    if (found == (*screens)->end()) return std::unexpected(no_session(id));
    screen = found->second;
  }
  attach_terminal_listener(*screen, std::move(channel));
  return {};
}

std::expected<TerminalWatchStart, std::string> watch_session(SessionsContext& context, std::string_view session,
                                                             TerminalChannel channel) {
  const auto screen = find_terminal(*context.terminals, session);
  if (!screen) return std::unexpected(no_session(session));
  return start_terminal_watch(**screen, std::move(channel)).value_or(TerminalWatchStart{});
}

void unwatch_session(SessionsContext& context, std::string_view session, std::uint32_t watch) {
  if (const auto screen = find_terminal(*context.terminals, session)) end_terminal_watch(**screen, watch);
}

void note_session_typing(SessionsContext& context, std::string_view id, const Clock& clock) {
  auto typing = context.session_tables->typing.lock();
  // A table that can't be locked costs just this note; the caller's write still goes ahead.
  if (!typing) return;
  (**typing)[std::string(id)] = unix_seconds(clock.wall_now());
}

std::vector<QueuedWords> take_unconfirmed_words(SessionsContext& context, std::string_view id) {
  auto unconfirmed = context.session_tables->unconfirmed.lock();
  if (!unconfirmed) return {};
  // Looks the entry up instead of using `[]`, so asking about an unknown session adds nothing to
  // the table.
  const auto found = (*unconfirmed)->find(std::string(id));
  if (found == (*unconfirmed)->end()) return {};
  return std::exchange(found->second, {});
}

}  // namespace morvik::ide
