#include "ide/c2/route_reader.hpp"

#include <chrono>
#include <optional>

#include "common/json/write.hpp"
#include "ide/agents/child_replies.hpp"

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
    if (!route || (*route)->ended) return;
    StructuredSession::Route& state = **route;
    state.turn_running = false;
    state.turn_started.reset();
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
  read_json_lines(std::move(output), [&](nlohmann::ordered_json message) {
    if (message.is_object() && message.value("type", nlohmann::ordered_json()) == "result") end_turn(session);
    return true;
  });
  {
    auto route = session.route.lock_anyway();
    route->ended = true;
    route->turn_running = false;
    route->turn_started.reset();
  }
  record_route_event(session, c2::Status{WorkState::stopped});
}

}  // namespace morvik::ide
