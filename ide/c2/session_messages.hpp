#pragma once
// Handing one message to a session on the structured route (`c2_send`): written at once when the
// agent is idle; while a turn runs, kept in the session's queue, written to steer the turn, or
// written after an interrupt request, as the sender asks. Every accepted message gets a reference
// ("m" and the session's message count) and is journalled.

#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "common/json/fwd.hpp"
#include "ide/c2/structured_session.hpp"

namespace morvik::ide {

class CommandRegistry;

struct FromPerson {};
struct FromSession {
  std::string session;
};
struct FromLoop {};
// "person", {"session": id} or "loop".
using MessageSender = std::variant<FromPerson, FromSession, FromLoop>;

enum class SendMode { steer, queue, interrupt };

const json::Newtype<FromSession, std::string>& json_codec(json::Tag<FromSession>);
const json::Union<MessageSender>& json_codec(json::Tag<MessageSender>);
const json::Words<SendMode>& json_codec(json::Tag<SendMode>);

struct ToSend {
  std::string text;
  MessageSender from;
  SendMode mode = SendMode::queue;
};
const json::Record<ToSend>& json_codec(json::Tag<ToSend>);

struct SessionSendOutcome {
  std::string state;           // "delivered", "queued" or "refused"
  std::uint32_t position = 0;  // the message's place in the queue when queued, else 0
  std::optional<std::string> reason;
};
const json::Record<SessionSendOutcome>& json_codec(json::Tag<SessionSendOutcome>);

// Sends `send` to the session `id` of `sessions`. An ended session is refused without a number;
// a failed write fails with the writer's error and leaves the turn, the queue and the journal as
// they were (the number is used up). Events are recorded after the route lock is let go.
std::expected<SessionSendOutcome, RouteError> c2_send(C2Sessions& sessions, std::string_view id, const ToSend& send);

// Fills c2_send and c2_events (the journal after `since`, each event as its c2-event payload);
// their failure is the route error as JSON text.
void register_session_message_commands(CommandRegistry& commands);

}  // namespace morvik::ide
