/*
 * Keeps the "waiting" cards of a session in step with its helper: an open card is re-worded
 * instead of being joined by a second, and answering closes all open ones. Both functions collect
 * ids under the inbox lock and release it before they call anything that changes a card.
 */
#include "ide/inbox/connector_asks.hpp"

#include "common/clock.hpp"
#include "ide/inbox/session_cards.hpp"

namespace morvik::ide {
namespace {

bool open_ask_of(const Stored& card, std::string_view session_id) {
  return card.kind == k_waiting_kind && card.from_session == session_id && !card.answer;
}

}  // namespace

std::expected<Stored, std::string> update_open_card_text(InboxStore& inbox, const Session& session, std::string text) {
  std::optional<std::string> open;
  {
    // Only the id leaves this block, as a reference to the card would no longer be protected by
    // the lock.
    auto held = inbox.cards.lock();
    if (!held) return std::unexpected(std::string(k_inbox_unavailable));
    for (const Stored& card : **held) {
      if (open_ask_of(card, session.id)) {
        open = card.id;
        break;
      }
    }
  }
  if (!open)
    return add_inbox_card(inbox, session, k_waiting_kind, std::move(text), std::nullopt, std::nullopt, now_secs());
  return change_inbox_card(inbox, *open, [&](Stored& card) { card.question = std::move(text); });
}

std::expected<void, std::string> answer_connector_asks(InboxStore& inbox, std::string_view session_id,
                                                       std::string_view words) {
  std::vector<std::string> open;
  {
    auto held = inbox.cards.lock();
    if (!held) return std::unexpected(std::string(k_inbox_unavailable));
    for (const Stored& card : **held)
      if (open_ask_of(card, session_id)) open.push_back(card.id);
  }
  // The first failure ends the loop: cards already answered are not reopened and later ones are
  // not tried. With no open card this succeeds.
  for (const std::string& id : open) {
    if (auto answered = answer_inbox_card(inbox, nullptr, id, words, now_secs()); !answered)
      return std::unexpected(std::move(answered.error()));
  }
  return {};
}

}  // namespace morvik::ide
