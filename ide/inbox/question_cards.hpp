#pragma once
// Question cards for the person: adding one asked by a session, answering one, and finding one, on
// the inbox store start-up loaded. Each change is kept in memory, the inbox file is written whole
// through a temporary sibling, and the inbox's notifier is told. Safe from any thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "ide/inbox/inbox_store.hpp"
#include "ide/sessions/session_record.hpp"

namespace morvik::ide {

class EventLog;

// A new card "q{n}" (n one more than the highest such number in the inbox) asking `question` for
// `asking`, with `suggested` as the answer it proposes. Fails with "A question needs words." for a
// blank question, "the inbox is unavailable" when its lock is poisoned, or the file's sentence when
// the inbox cannot be saved (the card is then not added).
std::expected<Stored, std::string> add_question_card(InboxStore& inbox, const Session& asking,
                                                     std::string_view question, std::optional<std::string> suggested,
                                                     std::uint64_t now);

// Records `words` as the card's answer at `now` and logs an `answered` event (when a log is given).
// Fails with "An answer needs words.", "That has already been answered.", "{id} is not in the
// inbox.", "the inbox is unavailable", or the file's sentence.
std::expected<Stored, std::string> answer_inbox_card(InboxStore& inbox, EventLog* events, std::string_view id,
                                                     std::string_view words, std::uint64_t now);

// A copy of the card, or none (also when the inbox's lock is poisoned).
std::optional<Stored> find_inbox_card(InboxStore& inbox, std::string_view id);

}  // namespace morvik::ide
