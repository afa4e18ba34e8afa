/*
 * Changes one card at a time by handing `change_inbox_card` a small edit and passing its result or
 * error back. Where only some cards qualify, the card is looked up and checked first, and no edit
 * is attempted when the check fails. `open_card_of_session` only reads, under the inbox lock.
 */
#include "ide/inbox/card_updates.hpp"

#include "common/text/unicode.hpp"

namespace morvik::ide {

std::optional<std::expected<Stored, std::string>> update_card_text(InboxStore& inbox, std::string_view id,
                                                                   std::string_view text,
                                                                   std::vector<std::string> lines) {
  const auto card = find_inbox_card(inbox, id);
  if (!card || card->kind != "landing" || card->answer) return std::nullopt;
  // The edit moves `lines` out of its capture, so it gives the right result only the first time it
  // runs.
  return change_inbox_card(inbox, id, [&](Stored& c) {
    c.landing_problem = std::string(text::trim_white_space(text));
    c.landing_their_files = std::move(lines);
  });
}

void mark_by_person(Stored& card) { card.by_person = true; }

std::expected<Stored, std::string> mark_answered_by_person(InboxStore& inbox, std::string_view id) {
  const auto card = find_inbox_card(inbox, id);
  if (!card) return std::unexpected("there is no question " + std::string(id));
  if (!card->answer) return std::unexpected(std::string(id) + " is not answered yet.");
  return change_inbox_card(inbox, id, mark_by_person);
}

Stored card_marked_by_person(InboxStore& inbox, const Stored& card) {
  auto marked = mark_answered_by_person(inbox, card.id);
  return marked ? *marked : card;
}

std::expected<Stored, std::string> set_card_answered_how(InboxStore& inbox, std::string_view id,
                                                         std::optional<std::string> how) {
  return change_inbox_card(inbox, id, [&](Stored& c) {
    c.answered_how = std::move(how);
    c.draft.reset();
  });
}

std::optional<Stored> open_card_of_session(InboxStore& inbox, std::string_view session_id) {
  auto held = inbox.cards.lock();
  if (!held) return std::nullopt;
  // The card is returned as a copy, so the caller can use it after the lock is released.
  for (const Stored& c : **held)
    if (c.kind == "choice" && c.from_session == session_id && !c.answer) return c;
  return std::nullopt;
}

}  // namespace morvik::ide
