#pragma once
// The connector asks of the inbox: the card of kind "waiting" that says a helper waits for the
// person's yes in its window. The connector gate raises and re-words it, and answers it once the
// helper no longer waits. Each change writes the inbox file whole and tells the interface.

#include <expected>
#include <string>
#include <string_view>

#include "ide/agents/session_record.hpp"
#include "ide/inbox/inbox_store.hpp"

namespace morvik::ide {

inline constexpr std::string_view k_waiting_kind = "waiting";

// Gives the session's first unanswered "waiting" card the text, or raises a new one for the
// session. Answers the card. Fails with "the inbox is unavailable" (lock poisoned) or the save's
// sentence.
std::expected<Stored, std::string> update_open_card_text(InboxStore& inbox, const Session& session, std::string text);

// Answers every unanswered "waiting" card of the session with `words`. Fails like the update.
std::expected<void, std::string> answer_connector_asks(InboxStore& inbox, std::string_view session_id,
                                                       std::string_view words);

}  // namespace morvik::ide
