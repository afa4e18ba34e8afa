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
  Stored answer;
  {
    auto held = inbox.cards.lock();
    if (!held) return std::unexpected(std::string(k_inbox_unavailable));
    auto& cards = **held;
    Stored* open = nullptr;
    for (Stored& card : cards) {
      if (open_ask_of(card, session.id)) {
        open = &card;
        break;
      }
    }
    if (open) {
      open->question = std::move(text);
    } else {
      Stored card;
      card.id = new_inbox_card_id();
      card.kind = std::string(k_waiting_kind);
      card.from_session = session.id;
      card.from_label = session.label;
      card.question = std::move(text);
      card.asked_at = now_secs();
      cards.push_back(std::move(card));
      open = &cards.back();
    }
    answer = *open;
    if (auto saved = write_inbox_file(inbox, cards); !saved) return std::unexpected(std::move(saved.error()));
  }
  signal_inbox_change(inbox);
  return answer;
}

std::expected<void, std::string> answer_connector_asks(InboxStore& inbox, std::string_view session_id,
                                                       std::string_view words) {
  bool changed = false;
  {
    auto held = inbox.cards.lock();
    if (!held) return std::unexpected(std::string(k_inbox_unavailable));
    auto& cards = **held;
    for (Stored& card : cards) {
      if (!open_ask_of(card, session_id)) continue;
      card.answer = std::string(words);
      card.answered_at = now_secs();
      changed = true;
    }
    if (changed) {
      if (auto saved = write_inbox_file(inbox, cards); !saved) return std::unexpected(std::move(saved.error()));
    }
  }
  if (changed) signal_inbox_change(inbox);
  return {};
}

}  // namespace morvik::ide
