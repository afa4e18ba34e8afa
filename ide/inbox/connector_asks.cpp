#include "ide/inbox/connector_asks.hpp"

#include "common/clock.hpp"
#include "common/crypto/hmac.hpp"
#include "common/fs/write_atomic.hpp"

namespace morvik::ide {
namespace {

constexpr std::string_view k_unavailable = "the inbox is unavailable";

bool open_ask_of(const Stored& card, std::string_view session_id) {
  return card.kind == k_waiting_kind && card.from_session == session_id && !card.answer;
}

std::string new_card_id() {
  static const char digits[] = "0123456789abcdef";
  std::string id = "w";
  const auto bytes = crypto::random_bytes(8).value_or(std::to_string(now_secs()));
  for (const unsigned char byte : bytes) {
    id += digits[byte >> 4];
    id += digits[byte & 15];
  }
  return id;
}

// Writes every card whole, one line each, under the caller's hold of the cards.
std::expected<void, std::string> save(const InboxStore& inbox, const std::vector<Stored>& cards) {
  std::string text;
  for (const Stored& card : cards) text += write_stored_card(card) + "\n";
  auto written = fs::write_file_atomic(inbox.file, text);
  if (!written) return std::unexpected(written.error().sentence());
  return {};
}

void tell(InboxStore& inbox) {
  std::function<void()> notify;
  if (auto held = inbox.notifier.lock()) notify = **held;
  if (notify) notify();
}

}  // namespace

std::expected<Stored, std::string> update_open_card_text(InboxStore& inbox, const Session& session, std::string text) {
  Stored answer;
  {
    auto held = inbox.cards.lock();
    if (!held) return std::unexpected(std::string(k_unavailable));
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
      card.id = new_card_id();
      card.kind = std::string(k_waiting_kind);
      card.from_session = session.id;
      card.from_label = session.label;
      card.question = std::move(text);
      card.asked_at = now_secs();
      cards.push_back(std::move(card));
      open = &cards.back();
    }
    answer = *open;
    if (auto saved = save(inbox, cards); !saved) return std::unexpected(std::move(saved.error()));
  }
  tell(inbox);
  return answer;
}

std::expected<void, std::string> answer_connector_asks(InboxStore& inbox, std::string_view session_id,
                                                       std::string_view words) {
  bool changed = false;
  {
    auto held = inbox.cards.lock();
    if (!held) return std::unexpected(std::string(k_unavailable));
    auto& cards = **held;
    for (Stored& card : cards) {
      if (!open_ask_of(card, session_id)) continue;
      card.answer = std::string(words);
      card.answered_at = now_secs();
      changed = true;
    }
    if (changed) {
      if (auto saved = save(inbox, cards); !saved) return std::unexpected(std::move(saved.error()));
    }
  }
  if (changed) tell(inbox);
  return {};
}

}  // namespace morvik::ide
