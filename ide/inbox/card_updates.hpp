#pragma once
// Small changes of one card made by the parts that raised it: a landing card's problem, who
// answered, how it was answered, and the menu card of a session. Each saves and tells the interface.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ide/inbox/inbox_store.hpp"

namespace morvik::ide {

// Sets an open landing card's problem (trimmed) and the files the person changed too. Nothing when
// no open landing card has the id.
std::optional<std::expected<Stored, std::string>> update_card_text(InboxStore& inbox, std::string_view id,
                                                                   std::string_view text,
                                                                   std::vector<std::string> lines);
// Marks the card as answered by the person: given to `answer_inbox_card`, it is marked in the same
// change as its answer.
void mark_by_person(Stored& card);
// Marks an answered card as answered by the person. Fails with "there is no question {id}" or
// "{id} is not answered yet.".
std::expected<Stored, std::string> mark_answered_by_person(InboxStore& inbox, std::string_view id);
// `mark_answered_by_person`, or the card as given when that fails.
Stored card_marked_by_person(InboxStore& inbox, const Stored& card);
// Sets (or, with none, removes) how the card was answered; the drafted answer goes.
std::expected<Stored, std::string> set_card_answered_how(InboxStore& inbox, std::string_view id,
                                                         std::optional<std::string> how);
// The session's first open "choice" card.
std::optional<Stored> open_card_of_session(InboxStore& inbox, std::string_view session_id);

}  // namespace morvik::ide
