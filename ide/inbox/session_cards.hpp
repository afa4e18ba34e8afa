#pragma once
// The cards that sessions raise in the inbox and that the program answers for them: waiting cards
// and the choice cards shown from an agent's on-screen menu, on the inbox store (question cards are
// question_cards.hpp's). Safe from any thread.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "ide/agents/session_record.hpp"
#include "ide/events/event_log.hpp"
#include "ide/inbox/card_risk.hpp"
#include "ide/inbox/card_updates.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/inbox/question_cards.hpp"

namespace morvik::ide {

inline constexpr std::string_view k_inbox_unavailable = "the inbox is unavailable";
inline constexpr std::string_view k_item_missing = "the item went missing";

// Answers every unanswered "waiting" card of the session, stopping at the first failure.
std::expected<void, std::string> answer_waiting_cards(InboxStore& inbox, EventLog* events, std::string_view session_id,
                                                      std::string_view words);

// A new card raised by the session, with an "asked" event ("{label}'s own menu asks: {question}" for
// a choice card, "{label} asked: {question}" otherwise) in the inbox's log, or in `events` while the
// inbox has none.
std::expected<Stored, std::string> add_session_card(InboxStore& inbox, EventLog* events, const Session& session,
                                                    std::string_view kind, std::string_view question,
                                                    std::optional<std::string> suggested = std::nullopt);

}  // namespace morvik::ide
