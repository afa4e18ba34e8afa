#include "ide/inbox/question_cards.hpp"

#include <algorithm>
#include <charconv>

#include "common/text/unicode.hpp"
#include "ide/events/event_log.hpp"
#include "ide/inbox/session_cards.hpp"

namespace morvik::ide {

namespace {

constexpr std::string_view k_unavailable = "the inbox is unavailable";

std::uint64_t next_question_number(const std::vector<Stored>& cards) {
  std::uint64_t highest = 0;
  for (const Stored& card : cards) {
    if (card.id.size() < 2 || card.id[0] != 'q') continue;
    std::uint64_t n = 0;
    const char* end = card.id.data() + card.id.size();
    if (auto [p, ec] = std::from_chars(card.id.data() + 1, end, n); ec == std::errc() && p == end)
      highest = std::max(highest, n);
  }
  return highest + 1;
}

}  // namespace

std::expected<Stored, std::string> add_question_card(InboxStore& inbox, const Session& asking,
                                                     std::string_view question, std::optional<std::string> suggested,
                                                     std::uint64_t now) {
  const std::string_view words = text::trim_white_space(question);
  if (words.empty()) return std::unexpected(std::string("A question needs words."));
  Stored card;
  {
    auto cards = inbox.cards.lock();
    if (!cards) return std::unexpected(std::string(k_unavailable));
    card.id = "q" + std::to_string(next_question_number(**cards));
    card.kind = "question";
    card.from_session = asking.id;
    card.from_label = asking.label;
    card.seat = orchestrator_seat_of_session(asking);
    card.question = std::string(words);
    card.suggested = std::move(suggested);
    card.asked_at = now;
    std::vector<Stored> updated = **cards;
    updated.push_back(card);
    if (auto saved = write_inbox_file(inbox, updated); !saved) return std::unexpected(saved.error());
    **cards = std::move(updated);
  }
  signal_inbox_change(inbox);
  return card;
}

std::expected<Stored, std::string> answer_inbox_card(InboxStore& inbox, EventLog* events, std::string_view id,
                                                     std::string_view words, std::uint64_t now) {
  const std::string answer(text::trim_white_space(words));
  if (answer.empty()) return std::unexpected(std::string("An answer needs words."));
  Stored card;
  {
    auto cards = inbox.cards.lock();
    if (!cards) return std::unexpected(std::string(k_unavailable));
    std::vector<Stored> updated = **cards;
    const auto found = std::find_if(updated.begin(), updated.end(), [&](const Stored& c) { return c.id == id; });
    if (found == updated.end()) return std::unexpected(std::string(id) + " is not in the inbox.");
    if (found->answer && !found->answer->empty())
      return std::unexpected(std::string("That has already been answered."));
    found->answer = answer;
    found->answered_at = now;
    card = *found;
    if (auto saved = write_inbox_file(inbox, updated); !saved) return std::unexpected(saved.error());
    **cards = std::move(updated);
  }
  if (events) {
    Event e = new_event("answered", "Answered: " + card.question);
    e.at = now;
    record_event(*events, event_with_session(std::move(e), card.from_session, card.from_label));
  }
  signal_inbox_change(inbox);
  return card;
}

std::optional<Stored> find_inbox_card(InboxStore& inbox, std::string_view id) {
  auto cards = inbox.cards.lock();
  if (!cards) return std::nullopt;
  const auto found = std::find_if((*cards)->begin(), (*cards)->end(), [&](const Stored& c) { return c.id == id; });
  if (found == (*cards)->end()) return std::nullopt;
  return *found;
}

}  // namespace morvik::ide
