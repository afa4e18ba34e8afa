/*
 * Scans the text once for sentence ends, collects the trimmed pieces, then makes the first one the
 * short form and moves the others into rest.
 */
#include "ide/checks/sentence_split.hpp"

#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"

namespace morvik::ide {

// "Fix board.ts. Then test" gives "Fix board.ts." and "Then test": the first full stop is followed
// by "t", so the scan goes on. In "Wait..." only the last one ends the sentence.
SplitText split_sentences_keeping_file_names(std::string_view text, std::size_t limit) {
  std::vector<std::string> sentences;
  std::size_t start = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c != '.' && c != '!' && c != '?') continue;
    const bool at_end = at + 1 == text.size();
    const bool before_space = !at_end && (text[at + 1] == ' ' || text[at + 1] == '\n' || text[at + 1] == '\t');
    if (!at_end && !before_space) continue;
    const std::string_view sentence = text::trim_white_space(text.substr(start, at + 1 - start));
    if (!sentence.empty()) sentences.emplace_back(sentence);
    start = at + 1;
  }
  if (const std::string_view last = text::trim_white_space(text.substr(start)); !last.empty())
    sentences.emplace_back(last);
  SplitText split;
  if (sentences.empty()) return split;
  split.short_form = std::move(sentences.front());
  // Counted in code points, so no character is split; the ellipsis comes on top: limit 3 turns
  // "Hello." into "Hel…".
  if (limit > 0) {
    const std::u32string chars = text::utf8_to_utf32(split.short_form);
    if (chars.size() > limit) {
      std::string cut;
      for (std::size_t i = 0; i < limit; ++i) text::append_utf8(cut, chars[i]);
      split.short_form = cut + "\u2026";
    }
  }
  split.rest.assign(std::make_move_iterator(sentences.begin() + 1), std::make_move_iterator(sentences.end()));
  return split;
}

}  // namespace morvik::ide
