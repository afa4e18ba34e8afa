#pragma once
// Question cards for the person: one asked by a session, on the inbox store. Safe from any thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "ide/agents/session_record.hpp"
#include "ide/inbox/inbox_store.hpp"

namespace morvik::ide {

// A new "question" card asking `question` (trimmed) for `asking`, with `suggested` as the answer it
// proposes. Fails with "A question needs words." for a blank question, or "the inbox is
// unavailable" when its lock is poisoned.
std::expected<Stored, std::string> add_question_card(InboxStore& inbox, const Session& asking,
                                                     std::string_view question, std::optional<std::string> suggested,
                                                     std::uint64_t now);

}  // namespace morvik::ide
