/*
 * Turns one message for a structured session into lines on the agent's input, into a queue entry
 * or into a refusal, and offers this and the reading of the journal as commands. The codecs read a
 * command's JSON arguments, the session is looked up in the shared registry, and `c2_send` decides
 * under that session's route lock, which guards the turn flags, the message counter and the queue.
 * Events are journalled while that lock is held, and are handed to the sink only after it is
 * released.
 */
#include "ide/c2/session_messages.hpp"

#include "common/json/read.hpp"
#include "common/json/write.hpp"
#include "ide/c2/c2_payload.hpp"
#include "ide/c2/c2_state.hpp"
#include "ide/c2/route_reader.hpp"
#include "ide/command/registry.hpp"

namespace morvik::ide {
namespace {

using json::defaulted;

// The reference goes into the JSON unescaped, which holds because `c2_send` builds it from "m" and
// a number: m5 gives the request id interrupt-m5.
std::string interrupt_line(std::string_view ref) {
  return R"({"type":"control_request","request_id":"interrupt-)" + std::string(ref) +
         R"(","request":{"subtype":"interrupt"}})";
}

RouteError write_error(SessionWriteFailure failure) { return {std::move(failure.code), std::move(failure.message)}; }

struct SendArgs {
  std::string id;
  ToSend send;
};
const json::Record<SendArgs>& json_codec(json::Tag<SendArgs>) {
  static const auto codec =
      json::record<SendArgs>("SendArgs").field("id", &SendArgs::id).field("send", &SendArgs::send);
  return codec;
}

// Without the route's state the caller gets the same unknown-session error as for an id that is
// not registered, so it has one case to handle.
std::expected<SessionSendOutcome, std::string> send_command(const SendArgs& args, CommandContext& ctx) {
  auto c2 = ctx.state<C2State>();
  if (!c2) return std::unexpected(route_error_text({"unknown-session", "no session `" + args.id + "`"}));
  auto sent = c2_send(c2->sessions, args.id, args.send);
  if (!sent) return std::unexpected(route_error_text(sent.error()));
  return std::move(*sent);
}

struct EventsArgs {
  std::string id;
  std::uint64_t since = 0;
};
const json::Record<EventsArgs>& json_codec(json::Tag<EventsArgs>) {
  static const auto codec =
      json::record<EventsArgs>("EventsArgs").field("id", &EventsArgs::id).field("since", &EventsArgs::since);
  return codec;
}

// Each event as the c2-event payload the window is sent.
struct EventsAnswer {
  std::vector<json::Raw> events;
  // The number to pass as `since` in the next call. With nothing new it stays where it was: after
  // three events, `since` 3 gives no events and 3 again.
  std::uint64_t next = 0;
};
const json::Record<EventsAnswer>& json_codec(json::Tag<EventsAnswer>) {
  static const auto codec = json::record<EventsAnswer>("EventsAnswer")
                                .field("events", &EventsAnswer::events)
                                .field("next", &EventsAnswer::next);
  return codec;
}

std::expected<EventsAnswer, std::string> events_command(const EventsArgs& args, CommandContext& ctx) {
  auto c2 = ctx.state<C2State>();
  if (!c2) return std::unexpected(route_error_text({"unknown-session", "no session `" + args.id + "`"}));
  auto page = c2_events(c2->sessions, args.id, args.since);
  if (!page) return std::unexpected(route_error_text(page.error()));
  return EventsAnswer{std::move(page->events), page->next};
}

}  // namespace

const json::Newtype<FromSession, std::string>& json_codec(json::Tag<FromSession>) {
  static const auto codec = json::newtype(&FromSession::session);
  return codec;
}

const json::Union<MessageSender>& json_codec(json::Tag<MessageSender>) {
  static const auto codec = json::Union<MessageSender>::external("MessageSender")
                                .unit<FromPerson>("person")
                                .newtype<FromSession>("session")
                                .unit<FromLoop>("loop");
  return codec;
}

const json::Words<SendMode>& json_codec(json::Tag<SendMode>) {
  static const json::Words<SendMode> codec(
      "SendMode", {{"steer", SendMode::steer}, {"queue", SendMode::queue}, {"interrupt", SendMode::interrupt}});
  return codec;
}

const json::Record<ToSend>& json_codec(json::Tag<ToSend>) {
  // The array form takes its elements in the order of these fields, so moving a field changes what
  // an array message means.
  static const auto codec = json::record<ToSend>("ToSend")
                                .field("text", &ToSend::text)
                                .field("from", &ToSend::from)
                                .field("mode", &ToSend::mode)
                                .array_form();
  return codec;
}

const json::Record<SessionSendOutcome>& json_codec(json::Tag<SessionSendOutcome>) {
  static const auto codec = json::record<SessionSendOutcome>("SendOutcome")
                                .field("state", &SessionSendOutcome::state)
                                .field("position", &SessionSendOutcome::position)
                                .field("reason", &SessionSendOutcome::reason, defaulted);
  return codec;
}

// Chooses role and wording from the sender, then numbers the message and queues or writes it in
// one hold of the route lock. Seeing a running turn and queueing for its end must not be split, or
// the turn could end in between and leave the message waiting.
std::expected<SessionSendOutcome, RouteError> c2_send(C2Sessions& sessions, std::string_view id, const ToSend& send) {
  auto found = find_c2_session(sessions, id);
  if (!found) return std::unexpected(std::move(found.error()));
  StructuredSession& session = **found;

  MessageRole role = MessageRole::person;
  std::string words = send.text;
  // The agent is sent only the words, so another session's name is put into them: "three" from s-7
  // becomes "[from s-7] three". Queue and journal keep this wording.
  if (const auto* other = std::get_if<FromSession>(&send.from)) {
    role = MessageRole::agent;
    words = "[from " + other->session + "] " + send.text;
  } else if (std::holds_alternative<FromLoop>(send.from)) {
    role = MessageRole::system;
  }

  std::string ref;
  bool busy = false;
  // Kept outside the locked block because the queue may have changed by the time the answer is
  // built.
  std::optional<std::uint32_t> queued_at;
  {
    auto route = session.route.lock();
    if (!route) return std::unexpected(RouteError{"vendor-error", "the session is unavailable"});
    StructuredSession::Route& state = **route;
    if (state.ended) return SessionSendOutcome{"refused", 0, "the session has ended"};
    // Numbered before any write, since the interrupt request carries the reference too.
    ref = "m" + std::to_string(++state.message_counter);
    // A copy of the state before this message: `turn_running` is set below, and the reason given
    // at the end depends on whether a turn was already running.
    busy = state.turn_running;
    // The mode counts only while a turn runs. An idle session takes the other branch even for
    // `queue`, and the message starts the turn.
    if (busy && send.mode == SendMode::queue) {
      state.queue.push_back({ref, words, role});
      // Taken after the push, so places count from 1.
      queued_at = static_cast<std::uint32_t>(state.queue.size());
      // Before the lock goes: the turn's end may write it (and journal it delivered) at once.
      JournalHold(session, 0).record(c2::Message{role, words, MessageState::queued, ref});
    } else {
      // Held from the write on, so that what the agent answers (a permission request, its words)
      // is journalled after the message it answers.
      const std::string line = user_message_line(words);
      JournalHold journal(session, line.size());
      // The interrupt goes first, so that the agent reads it before the message that replaces its
      // current work.
      if (busy && send.mode == SendMode::interrupt) {
        if (auto written = write_process_session_line(session.input, interrupt_line(ref)); !written)
          return std::unexpected(write_error(std::move(written.error())));
      }
      if (auto written = write_process_session_line(session.input, line); !written)
        return std::unexpected(write_error(std::move(written.error())));
      state.turn_running = true;
      // A start time already set is kept, so a message written into a running turn does not
      // restart its clock.
      if (!state.turn_started) state.turn_started = std::chrono::steady_clock::now();
      journal.record(c2::Message{role, words, MessageState::delivered, ref});
      journal.record(c2::Status{WorkState::working});
    }
  }
  // The sink runs here, with the route lock released, so it may take that lock itself.
  hand_on_route_events(session);
  if (queued_at) return SessionSendOutcome{"queued", *queued_at, "it waits for the turn to end"};
  std::optional<std::string> reason;
  if (busy && send.mode == SendMode::steer) reason = "Claude Code takes it in at its next step";
  return SessionSendOutcome{"delivered", 0, std::move(reason)};
}

void register_session_message_commands(CommandRegistry& commands) {
  commands.add("c2_send", send_command);
  commands.add("c2_events", events_command);
}

}  // namespace morvik::ide
