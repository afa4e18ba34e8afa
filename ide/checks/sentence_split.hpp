#pragma once
// Cutting a title into sentences: a short form and the further pieces, where a full stop inside a
// file name ("board.ts", "README.md") does not end a sentence.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace morvik::ide {

struct SplitText {
  std::string short_form;         // the first sentence (cut to `limit` characters when one is given)
  std::vector<std::string> rest;  // the further sentences, in order
};

// Sentences end at ".", "!" or "?" followed by white space or the end of the text, so the full stop
// of a file name ("board.ts", "README.md") never ends one. A `limit` of 0 means no limit.
SplitText split_sentences_keeping_file_names(std::string_view text, std::size_t limit);

}  // namespace morvik::ide
