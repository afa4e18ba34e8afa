/*
 * Answers a session's waiting cards in one go and raises new cards for it, both through the shared
 * inbox store and stamped with the current time.
 */
#include "ide/inbox/session_cards.hpp"

#include "common/clock.hpp"

namespace morvik::ide {

std::expected<void, std::string> answer_waiting_cards(InboxStore& inbox, EventLog* events, std::string_view session_id,
                                                      std::string_view words) {
  // Ids are gathered under the lock, which ends with the block, so answering neither holds it nor
  // changes the list being walked.
  std::vector<std::string> ids;
  {
    auto held = inbox.cards.lock();
    if (!held) return std::unexpected(std::string(k_inbox_unavailable));
    for (const Stored& card : **held) {
      if (card.kind == "waiting" && !card.answer && card.from_session == session_id) ids.push_back(card.id);
    }
  }
  for (const std::string& id : ids) {
    // If the second of three fails, the first stays answered and the third is left waiting.
    if (auto answered = answer_inbox_card(inbox, events, id, words, now_secs()); !answered) {
      return std::unexpected(std::move(answered.error()));
    }
  }
  return {};
}

std::expected<Stored, std::string> add_session_card(InboxStore& inbox, EventLog* events, const Session& session,
                                                    std::string_view kind, std::string_view question,
                                                    std::optional<std::string> suggested) {
  // Attached before the card is added, so that its "asked" event has a log to go to.
  if (events) attach_event_log(inbox, events);
  return add_inbox_card(inbox, session, kind, std::string(question), std::nullopt, std::move(suggested), now_secs());
}

}  // namespace morvik::ide
