#pragma once
// The cards that sessions raise in the inbox and that the program answers for them: the least the
// agent screens need of the inbox until its own store takes over (waiting cards and the choice
// cards shown from an agent's on-screen menu; question cards are question_cards.hpp's). Each change happens under the
// inbox lock, then the whole file is written (not while the store keeps off an unreadable file) and the interface is
// told. Safe from any thread.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ide/events/event_log.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/inbox/question_cards.hpp"
#include "ide/risk/command_risk.hpp"
#include "ide/sessions/session_record.hpp"

namespace morvik::ide {

inline constexpr std::string_view k_inbox_unavailable = "the inbox is unavailable";
inline constexpr std::string_view k_item_missing = "the item went missing";

// Writes every card whole, one line each; the caller holds the cards. Does nothing while the store
// keeps off its file.
std::expected<void, std::string> write_inbox_file(const InboxStore& inbox, const std::vector<Stored>& cards);
// Tells the interface the inbox changed (its notifier, when set). Call with no inbox lock held.
void signal_inbox_change(InboxStore& inbox);
// A new card id.
std::string new_inbox_card_id();

// The risk line of a choice card: the command its detail shows ("$ " lines first, then the line
// after a "bash command"-like heading, then the first line when the question asks to proceed).
std::optional<Risk> card_risk_wording(const Stored& card);

// The first unanswered "choice" card the session raised; none also on a poisoned lock.
std::optional<Stored> open_card_of_session(InboxStore& inbox, std::string_view session_id);
// Answers every unanswered "waiting" card of the session, stopping at the first failure.
std::expected<void, std::string> answer_waiting_cards(InboxStore& inbox, EventLog* events, std::string_view session_id,
                                                      std::string_view words);

// A new card raised by the session, with an "asked" event ("{label}'s own menu asks: {question}" for
// a choice card, "{label} asked: {question}" otherwise).
std::expected<Stored, std::string> add_session_card(InboxStore& inbox, EventLog* events, const Session& session,
                                                    std::string_view kind, std::string_view question,
                                                    std::optional<std::string> suggested = std::nullopt);
// Changes the card found by id under the inbox lock, works its risk line out again, saves and
// tells; gives the changed card. Fails with "the inbox is unavailable" or "the item went missing".
template <class Change>
std::expected<Stored, std::string> change_inbox_card(InboxStore& inbox, std::string_view card_id, Change change);

// Marks an answered card as answered by the person; an unanswered card is refused.
std::expected<Stored, std::string> mark_answered_by_person(InboxStore& inbox, std::string_view card_id);
std::expected<Stored, std::string> set_card_answered_how(InboxStore& inbox, std::string_view card_id, std::string text);

// Sets the card's risk field from `card_risk_wording`.
void refresh_card_risk(Stored& card);

template <class Change>
std::expected<Stored, std::string> change_inbox_card(InboxStore& inbox, std::string_view card_id, Change change) {
  Stored copy;
  {
    auto held = inbox.cards.lock();
    if (!held) return std::unexpected(std::string(k_inbox_unavailable));
    Stored* card = nullptr;
    for (Stored& c : **held) {
      if (c.id == card_id) card = &c;
    }
    if (!card) return std::unexpected(std::string(k_item_missing));
    if (auto refused = change(*card); !refused.empty()) return std::unexpected(std::move(refused));
    refresh_card_risk(*card);
    copy = *card;
    if (auto saved = write_inbox_file(inbox, **held); !saved) return std::unexpected(std::move(saved.error()));
  }
  signal_inbox_change(inbox);
  return copy;
}

}  // namespace morvik::ide
