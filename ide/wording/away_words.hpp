#pragma once
// The wording of what the person reads about their time away: a text that agents or the program
// wrote is split into the plain sentence shown to the person and the technical details kept apart
// (code, file names, commit hashes, ticket numbers). Pure; never fails.

#include <string>
#include <string_view>
#include <vector>

namespace morvik::ide {

struct WordsAndWhy {
  std::string words;             // the plain sentence; may be empty
  std::vector<std::string> why;  // code spans, then parenthesised details, then technical words
  bool operator==(const WordsAndWhy&) const = default;
};

// Takes out code spans (`…`), parentheses that hold a technical word, and technical words, then
// tidies the spaces and punctuation left behind; a text that ended with a full stop still does.
WordsAndWhy words_and_why(std::string_view text);

// Whether one word, its surrounding punctuation aside, is a technical detail: a code mark, a ticket
// (#42, Q3, ABC-12, note:#42), a commit hash, a path or a file name.
bool is_technical_word(std::string_view word);

}  // namespace morvik::ide
