#pragma once
// The person's words for a running session's next step: queued (the held-message delivery types
// them in once the agent sits between steps with its input free), taken out again before they go,
// or sent after stopping the running turn; and the turn view that tells the interface where the
// session's words stand. Nothing here types into an agent except the one Escape that stops a turn.
//
// Each store has its own lock, taken for one copy or change, never two at once. Safe from any
// thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fwd.hpp"
#include "ide/agents/session_record.hpp"
#include "ide/terminal/input_box.hpp"

namespace morvik::ide {

struct SessionsContext;

struct TurnView {
  bool between_steps = false;            // the agent sits between steps with its input free
  std::vector<QueuedWords> held;         // waiting for its next step, in queue order
  std::vector<QueuedWords> going_in;     // being typed into it now
  std::vector<QueuedWords> given_back;   // the person's words the delivery gave up on
  bool waiting_in_box = false;           // text the system typed still stands unsent in its box
  std::vector<QueuedWords> unconfirmed;  // the person's words typed without a confirmation
};
// {"betweenSteps", "held", "goingIn", "givenBack", "waitingInBox", "unconfirmed"}.
const json::Record<TurnView>& json_codec(json::Tag<TurnView>);

// `session_turn`: the view, or "there is no session {id}".
std::expected<TurnView, std::string> build_turn_view(SessionsContext& context, std::string_view id);

// `session_queue`: the trimmed words wait for the session's next step, remembered among the
// person's sayings when `typed`. "Say something first."; "there is no session {id}"; "{label} has
// ended; start a new session to continue its work".
std::expected<TurnView, std::string> queue_session_words(SessionsContext& context, std::string_view id,
                                                         std::string_view text, bool typed);

// `session_unqueue`: takes the held message at `index` out (forgetting it among the person's
// sayings when it was theirs). "That was already delivered." when there is no such message.
std::expected<TurnView, std::string> unqueue_session_words(SessionsContext& context, std::string_view id,
                                                           std::uint64_t index);

// `session_stop_and_send`: one Escape stops the running turn, then the words are queued for the
// step after it. "Say something first."; the terminal's sentence when the Escape cannot be written
// (nothing is queued then).
std::expected<TurnView, std::string> stop_turn_and_send(SessionsContext& context, std::string_view id,
                                                        std::string_view text, bool typed);

// `session_take_given_back`: takes out the words the delivery gave back, leaving none.
std::vector<QueuedWords> take_given_back(SessionsContext& context, std::string_view id);

// The words kept for a session until it can take them, in the order they came: while it works
// between its steps, while it is held, or while its input box holds somebody else's words. Each
// word is kept with its sender's label as a sentence reads it (" · " becomes ": ").

// Keeps one message for the session; answers the number now kept (0 when nothing could be kept).
std::size_t enqueue_session_words(SessionsContext& context, std::string_view session_id, std::string_view from,
                                  std::string_view words);
std::vector<QueuedWords> pending_session_words(SessionsContext& context, std::string_view session_id);
// Takes the session's kept words out; none when there are none or the table's lock is poisoned.
std::vector<QueuedWords> take_pending_session_words(SessionsContext& context, std::string_view id);

// What stands in a Claude Code session's input box, with who typed it; none for other agents, for a
// session without a terminal and for an empty box.
std::optional<InputBox> session_input_box(SessionsContext& context, std::string_view session_id);

}  // namespace morvik::ide
