#pragma once
// How a terminal ends: stopping a session's program with everything it started, and the
// exit-waiting thread that notes every end (asked for or not): it takes the terminal out of the
// list, marks the session record, writes the ending note and the "session-ended" event, and tells
// the listeners. An end that was asked for is not reported as an unexpected one.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "common/clock.hpp"
#include "ide/agents/agent_kind.hpp"
#include "ide/diagnostics/diagnostics_log.hpp"
#include "ide/events/event_log.hpp"
#include "ide/terminal/terminal.hpp"

namespace morvik::ide {

// What the exit-waiting thread needs, copied for it at launch.
struct SessionEndContext {
  std::string session_id;
  std::int64_t started_at = 0;  // Unix seconds
  SessionRole role = SessionRole::terminal;
  AgentKind agent = AgentKind::shell;
  std::shared_ptr<TerminalRegistry> terminals;
  // Marks the session record ended with the program's exit code; none: no record is kept.
  std::function<void(std::optional<int> exit_code)> mark_ended;
  std::optional<Event> ended_event;             // prepared by the launcher; none: no event is written
  std::shared_ptr<EventLog> event_log;          // none: no event is written
  bool ended_told_only = false;                 // the event is told to the log's subscribers, not written
  std::shared_ptr<DiagnosticsLog> diagnostics;  // none: no ending note is written
  std::function<void()> change_notice;
  const Clock* clock = &real_clock();  // lives as long as the program
  // When valid, the end is noted only once the launcher is done with the start (it records the
  // start first), or has given up on it; a program that ends at once still ends after it started.
  std::shared_future<void> launched;
  // The session's key file for its hooks, removed once the program has ended; empty: none.
  std::filesystem::path key_file;
};

// Ends the session's program and every process of its tree: its session, whatever descends from
// it (found before anything is ended) and whatever still holds its terminal, first asked to stop,
// then killed, waiting at most 3 seconds. Fails with "the terminal list is unavailable" or
// "session {id} has already ended". The end itself is noted by the exit-waiting thread.
std::expected<void, std::string> stop_session_terminal(TerminalRegistry& registry, std::string_view session_id);

// Ends every session program in `registry` as `stop_session_terminal` does, one after another.
void stop_every_session_terminal(TerminalRegistry& registry);

// The body of the exit-waiting thread: waits for `child`, then for the reader thread, and notes the
// end (see the file comment). Always ends by announcing the exit on `screen`.
void note_session_exit(SessionEndContext context, std::shared_ptr<platform::PtyChild> child, std::thread reader,
                       SharedScreen screen);

// The program is ending: the session programs that end from here on were ended by it, as asked,
// so no unexpected end is reported for them. Called before the program ends its children.
void note_program_ending();
// Whether `note_program_ending` was called. Safe from any thread.
bool program_ending();

// The ending note for an unexpected end with a failing code, or none when no note is due.
// `screen_lines` is read only for an end within 10 seconds of the start.
std::optional<std::string> ending_note(SessionRole role, AgentKind agent, std::optional<int> code, bool asked,
                                       std::int64_t seconds_running, const std::function<std::string()>& screen_lines);

// The next line of `text` (split at line feeds) from `position` on that is not blank, trimmed at
// both ends; none when the lines are used up. Advances `position`.
std::optional<std::string> next_screen_line(std::string_view text, std::size_t& position);

}  // namespace morvik::ide
