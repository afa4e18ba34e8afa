/*
 * Reads the agent's output line by line until it ends, records the events in the session's journal
 * and keeps the route's turn state in step. A result line ends the turn, which sends the next
 * queued message or leaves the session idle. Once reading stops, the route is marked as ended for
 * good.
 */
#include "ide/c2/route_reader.hpp"

#include <chrono>
#include <optional>

#include "common/json/write.hpp"
#include "common/text/utf8.hpp"
#include "ide/c2/permission_answers.hpp"
#include "ide/c2/route_events.hpp"
#include "platform/line_reader.hpp"

namespace morvik::ide {

std::string user_message_line(std::string_view words) {
  json::Writer w;
  w.begin_object();
  w.key("type");
  w.string("user");
  w.key("message");
  w.begin_object();
  w.key("role");
  w.string("user");
  w.key("content");
  w.begin_array();
  w.begin_object();
  w.key("type");
  w.string("text");
  w.key("text");
  w.string(words);
  w.end_object();
  w.end_array();
  w.end_object();
  w.end_object();
  return w.take();
}

void end_turn(StructuredSession& session) {
  std::optional<QueuedMessage> delivered;
  {
    auto route = session.route.lock();
    // Once the route has ended, nothing more is sent and no status is recorded.
    if (!route || (*route)->ended) return;
    StructuredSession::Route& state = **route;
    state.turn_running = false;
    state.turn_started.reset();
    // The message leaves the queue only after its write succeeded. If the write fails, it stays at
    // the front, no turn is started and the session is reported idle.
    if (!state.queue.empty() &&
        write_process_session_line(session.input, user_message_line(state.queue.front().words))) {
      delivered = std::move(state.queue.front());
      state.queue.pop_front();
      state.turn_running = true;
      state.turn_started = std::chrono::steady_clock::now();
    }
  }
  if (!delivered) {
    record_route_event(session, c2::Status{WorkState::idle});
    return;
  }
  record_route_event(
      session, c2::Message{delivered->role, std::move(delivered->words), MessageState::delivered, delivered->ref});
  record_route_event(session, c2::Status{WorkState::working});
}

void read_route_output(StructuredSession& session, platform::UniqueFd output) {
  bool unreadable = false;
  std::vector<C2Kind> events;  // one line's, its room kept for the next
  platform::read_lines(std::move(output), [&](std::string_view line) {
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // The reader takes only well-formed UTF-8 in strings, and JSON has no other place for a byte
    // past ASCII, so only a line it refuses needs the look of its own.
    const RouteLine read = route_line_events(line, events);
    // Returning true goes on to the next line: text that is valid UTF-8 but not JSON is passed
    // over without an event. Bytes that are not UTF-8 end the reading.
    if (read == RouteLine::not_json) {
      if (text::is_valid_utf8(line)) return true;
      unreadable = true;
      return false;
    }
    if (read == RouteLine::control_request) {
      if (const auto document = read_route_line(line)) hold_permission_request(session, document->root());
      return true;
    }
    if (!events.empty()) {
      {
        JournalHold journal(session, 0);
        for (C2Kind& kind : events) journal.record(std::move(kind));
      }
      hand_on_route_events(session);
    }
    // The parser appends, so events left here would be recorded again with the next line.
    events.clear();
    // Comes after the journal, so the turn's usage and error stand before the next message or the
    // idle status.
    if (read == RouteLine::turn_end) end_turn(session);
    return true;
  });
  {
    auto route = session.route.lock_anyway();
    route->ended = true;
    route->turn_running = false;
    route->turn_started.reset();
  }
  if (unreadable)
    record_route_event(session, c2::Error{"unreadable-output",
                                          "Claude Code wrote a line that is not valid UTF-8, so the session "
                                          "stopped reading it and has ended.",
                                          false});
  record_route_event(session, c2::Status{WorkState::stopped});
}

}  // namespace morvik::ide
