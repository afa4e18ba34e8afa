/*
 * Adds a question card to the inbox once the question is known to hold some words.
 */
#include "ide/inbox/question_cards.hpp"

#include "common/text/unicode.hpp"

namespace morvik::ide {

std::expected<Stored, std::string> add_question_card(InboxStore& inbox, const Session& asking,
                                                     std::string_view question, std::optional<std::string> suggested,
                                                     std::uint64_t now) {
  // " Carry on? " is stored as "Carry on?", and a question of blanks alone is refused before the
  // store is touched.
  const std::string_view words = text::trim_white_space(question);
  if (words.empty()) return std::unexpected(std::string("A question needs words."));
  return add_inbox_card(inbox, asking, "question", std::string(words), std::nullopt, std::move(suggested), now);
}

}  // namespace morvik::ide
