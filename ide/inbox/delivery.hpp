#pragma once
// The one road by which words reach a running agent session: typed into its terminal now, kept for
// an orchestrator's next step, kept while the session is held, or kept behind an input box that
// holds words somebody else typed, with an "unsent" card that asks the person what to do with them;
// and the "message" event that records what became of words one sender sent another.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ide/agents/session_record.hpp"
#include "ide/inbox/inbox_reach.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/sessions/message_queue.hpp"
#include "ide/terminal/input_box.hpp"

namespace morvik::ide {

enum class DeliveryOutcome : std::uint8_t {
  sent,                // typed and sent
  queued_by_agent,     // typed; the busy agent took it into its own queue
  unconfirmed,         // typed and Enter pressed, arrival not confirmed
  kept_for_next_step,  // an orchestrator is not interrupted: kept
  kept_while_held,     // the session is held: kept
  waiting_behind_box,  // its box holds words the program did not type: kept, and an "unsent" card asks
};
// "now", "queued", "unconfirmed", "next-step", "kept", "held-foreign-input".
std::string_view delivery_outcome_word(DeliveryOutcome outcome);

struct Delivery {
  DeliveryOutcome outcome = DeliveryOutcome::sent;
  std::optional<std::size_t> count;  // the messages now kept for the session, when kept
};

// The sender the person's own words are delivered as.
inline constexpr std::string_view k_from_person = "the person";

// Delivers the sender's words. Fails with "there is no session {id}", "{label} has ended; start a
// new session to continue its work", or the typist's sentence. Blocks while it types (up to some
// seconds): run it on the blocking pool.
std::expected<Delivery, std::string> deliver_to_session(const InboxReach& reach, std::string_view session_id,
                                                        std::string_view from, std::string_view words);

// Raises, or refreshes, the session's one open "unsent" card for the words in its box.
std::expected<Stored, std::string> raise_unsent_box_card(InboxStore& inbox, const Session& session,
                                                         std::string_view box_words, Typist typist, std::size_t kept);

// Delivers words from a sender (its session id, empty for the program itself, and its label) to
// `to` and records the "message" event with what became of them; blocks while it delivers. What the
// board's goals and file claims hand their messages to.
using SendToSession = std::function<std::expected<Delivery, std::string>(
    std::string_view from_id, std::string_view from_label, const Session& to, std::string_view words)>;
// That road over `reach`, which it holds.
SendToSession send_to_session(std::shared_ptr<const InboxReach> reach);

// Records one "message" event from a sender to a session with what became of the delivery.
void log_message_event(const InboxReach& reach, std::string_view from_id, std::string_view from_label,
                       const Session& to, std::string_view text, DeliveryOutcome outcome);

}  // namespace morvik::ide
