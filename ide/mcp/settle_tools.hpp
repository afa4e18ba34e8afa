#pragma once
// Working on a card without answering it for the person: a note on it, a drafted answer for the
// person to send, and settling it on the person's own recent words. Safe from any thread; each
// store's lock is taken for one look-up or one change.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "ide/inbox/stored_card.hpp"

namespace morvik::ide {

struct InboxStore;
struct SessionTables;
class EventLog;

// How long ago the person's words may have reached a session to count as their word now.
inline constexpr std::uint64_t k_persons_word_window = 1800;

// A text as quotes are compared: typographic quotes, dashes and minus as their plain forms, letters
// lower-cased, white space runs made one space, and quotes and spaces at either end dropped.
std::string normalize_quote(std::string_view text);

// The person's message to the session that holds the quote, newest first, among those that reached
// it at `now` − 30 minutes or later. Refuses a quote of five characters or fewer, a quote found in
// none, and answers "the conduct is unavailable" when the table of the person's words is.
struct PersonsMessage {
  std::string text;
  std::uint64_t reached_at = 0;
};
std::expected<PersonsMessage, std::string> check_persons_words(SessionTables& tables, std::string_view session_id,
                                                               std::string_view quote, std::uint64_t now);

// Appends a note by `by` to the open card `id`, saves and notifies.
std::expected<Stored, std::string> add_card_note(InboxStore& inbox, std::string_view id, std::string_view by,
                                                 std::string_view words, std::uint64_t now);
// Answers the card with `answer` and marks it settled, saving and notifying after each step.
std::expected<Stored, std::string> settle_inbox_card(InboxStore& inbox, EventLog* events, std::string_view id,
                                                     std::string_view answer, std::uint64_t now);
// Puts `draft` on the open card `id` in place of any earlier draft, saves and notifies.
std::expected<Stored, std::string> put_card_draft(InboxStore& inbox, std::string_view id, CardDraft draft);

}  // namespace morvik::ide
