#pragma once
// Checks of the words a person will read on a card an agent asks for. `card_wording_problems` finds
// what a card cannot carry (answer buttons written into the text, file paths, internal codes) and
// answers the one sentence the agent gets back instead of a card; `lint_card_text` notes what is
// allowed but weak (too long, one of our own technical words). Every sentence opens with the
// caller's label for the field. Pure; safe from any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvik::ide {

// The first problem of `text`, as one finished sentence; none when it passes.
std::optional<std::string> card_wording_problems(std::string_view label, std::string_view text);

// Appends the notes on `text` to `notes`, in the order found: its length over `limit` characters,
// then each of our own words it uses.
void lint_card_text(std::string_view label, std::string_view text, std::size_t limit, std::vector<std::string>& notes);

// The word without what is neither a letter, a digit nor one of - . / : \ at either end.
std::string trim_card_word(std::string_view word);

}  // namespace morvik::ide
