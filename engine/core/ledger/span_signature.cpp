/*
 * Reduces a span to a string that can be compared for equality, and collects the quoted values of
 * a span. The two span functions first fold line endings, then walk the curly quote pairs from
 * left to right. The signature also drops the provenance notes, sends the text outside quotes
 * through canon_apparatus and copies the text inside them unchanged. The passages keep the quoted
 * text and use the words before a quote only to name it.
 */
#include "engine/core/ledger/span_signature.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "engine/core/ledger/text_rules.hpp"

namespace morvik::engine::ledger {
namespace {

// Compared with whole lines of the text, so indentation, asterisks and line breaks must match
// exactly. A note that differs in one character is kept and counts towards the signature.
constexpr std::array<std::u32string_view, 4> k_unwitnessed_note = {
    U"  - *Says it was recorded through the capture act \u2014 but this install holds no matching witness for it,*",
    U"    so the product does not vouch for it: a record captured in another clone, on another machine, edited",
    U"    after capture, or typed in by hand looks the same from here. Treat the attribution above as what the",
    U"    file says, not something the product observed.",
};
constexpr std::array<std::u32string_view, 2> k_hand_written_note = {
    U"  - *Written into the record by hand* \u2014 not recorded through the capture act, so the",
    U"    attribution above is what the file says, not something the product observed.",
};

constexpr char32_t k_open = U'\u201C', k_close = U'\u201D', k_separator = U'\u0001';

// A CR LF pair and a lone CR each become one LF, so the result is never longer than the input.
Text with_lf_endings(TextView text) {
  Text out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != U'\r') {
      out += text[i];
    } else {
      out += U'\n';
      if (i + 1 < text.size() && text[i + 1] == U'\n') ++i;
    }
  }
  return out;
}

bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool is_word(char32_t c) {
  // std::isalnum is undefined for values outside unsigned char, so the ASCII check must come
  // first.
  return (c < 0x80 && (std::isalnum(static_cast<int>(c)) || c == U'_')) || is_alphabetic(c) || is_number(c);
}

bool is_removed(char32_t c) {
  static constexpr std::u32string_view k_marks =
      U"!#()*,-.:;?[]_{|}\u00B7\u2012\u2013\u2014\u2015\u2022\u2023\u2027\u2043\u2219\u25AA\u25E6";
  return k_marks.find(c) != std::u32string_view::npos || is_white_space(c);
}

bool is_label_char(char32_t c) { return is_letter(c) || is_number(c); }

// The last run of the label pattern in `text`: a letter or number, then letters, numbers and
// spaces; spaces collapsed and trimmed, lower-cased.
Text last_label(TextView text) {
  // Each later run overwrites these bounds, so the last run wins. Only a plain space may occur
  // inside a run; a mark or line break ends it.
  std::size_t begin = TextView::npos, end = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (!is_label_char(text[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < text.size() && (is_label_char(text[i]) || text[i] == U' ')) ++i;
    begin = start;
    end = i;
  }
  if (begin == TextView::npos) return {};
  Text label;
  for (std::size_t i = begin; i < end; ++i) {
    if (text[i] == U' ' && (label.empty() || label.back() == U' ')) continue;
    label += text[i];
  }
  while (!label.empty() && label.back() == U' ') label.pop_back();
  return to_lower(label);
}

}  // namespace

Text strip_provenance_notes(TextView text) {
  std::vector<TextView> lines;
  // A final LF yields one more, empty line, so joining the lines again restores it.
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(U'\n', start);
    lines.push_back(text.substr(start, end == TextView::npos ? TextView::npos : end - start));
    if (end == TextView::npos) break;
    start = end + 1;
  }
  const auto matches = [&](std::size_t at, const auto& note) {
    // The size check comes first, so that a note cut off by the end of the text is not read past
    // the last line.
    return at + note.size() <= lines.size() && std::equal(note.begin(), note.end(), lines.begin() + at);
  };
  Text out;
  // A flag is needed because the first kept line may be empty: testing out.empty() instead would
  // turn "\nx" into "x".
  bool first = true;
  for (std::size_t i = 0; i < lines.size();) {
    if (matches(i, k_unwitnessed_note)) {
      i += k_unwitnessed_note.size();
    } else if (matches(i, k_hand_written_note)) {
      i += k_hand_written_note.size();
    } else {
      if (!first) out += U'\n';
      out += lines[i++];
      first = false;
    }
  }
  return out;
}

Text canon_apparatus(TextView text) {
  const Text key = ledger_match_key(plain_inline_text(text));
  Text out;
  for (std::size_t i = 0; i < key.size();) {
    const char32_t c = key[i];
    // An id starts only where no word character precedes it, so "xd-12" just loses its hyphen and
    // becomes "xd12".
    if ((c == U'd' || c == U'D') && (i == 0 || !is_word(key[i - 1])) && i + 2 < key.size() && key[i + 1] == U'-' &&
        is_ascii_digit(key[i + 2])) {
      std::size_t end = i + 2;
      while (end < key.size() && is_ascii_digit(key[end])) ++end;
      // Digits that run into a word character are no id: "d-12a" falls through to the plain copy
      // and gives "d12a".
      if (end == key.size() || !is_word(key[end])) {
        // Leading zeros are dropped, so "D-007" and "D-7" both give "D7". For "d-000" no other
        // digit lies before end, and a single 0 is kept.
        const std::size_t first = key.find_first_not_of(U'0', i + 2);
        out += U"D";  // the hyphen is removed below in any case
        out += first >= end ? Text(U"0") : key.substr(first, end - first);
        i = end;
        continue;
      }
    }
    if (!is_removed(c)) out += c;
    ++i;
  }
  return out;
}

Text span_signature(TextView span) {
  // Line endings go first, because the notes are matched on lines split at LF and a leftover CR
  // would prevent a match. Notes go before canon_apparatus, which removes the line breaks.
  const Text text = strip_provenance_notes(with_lf_endings(span));
  const TextView all(text);
  Text out;
  // Every part carries its tag, so a part is never empty and the first needs no separator.
  const auto part = [&](std::u32string_view tag, TextView body) {
    if (!out.empty()) out += k_separator;
    out += tag;
    out += body;
  };
  for (std::size_t i = 0; i < all.size();) {
    const std::size_t open = all.find(k_open, i);
    if (open == TextView::npos) {
      part(U"a:", canon_apparatus(all.substr(i)));
      break;
    }
    part(U"a:", canon_apparatus(all.substr(i, open - i)));
    const std::size_t close = all.find(k_close, open + 1);
    if (close == TextView::npos) {
      // An opening quote without a close starts no data: the quote is dropped and the rest becomes
      // a second apparatus part.
      part(U"a:", canon_apparatus(all.substr(open + 1)));
      break;
    }
    part(U"d:", all.substr(open + 1, close - open - 1));
    i = close + 1;
  }
  return out;
}

std::vector<QuotedPassage> quoted_passages(TextView span) {
  const Text text = with_lf_endings(span);
  const TextView all(text);
  std::vector<QuotedPassage> out;
  bool first = true;
  for (std::size_t i = 0;;) {
    const std::size_t open = all.find(k_open, i);
    if (open == TextView::npos) break;
    const std::size_t close = all.find(k_close, open + 1);
    if (close == TextView::npos) break;
    // The first passage is named by its place, whatever text precedes it. Later ones look back
    // only as far as the previous closing quote.
    const Text label = first ? Text(U"position") : last_label(all.substr(i, open - i));
    first = false;
    auto found = std::find_if(out.begin(), out.end(), [&](const QuotedPassage& p) { return p.label == label; });
    // A repeated label adds to its existing entry; insert returns a fresh iterator, since growth
    // may invalidate the old one.
    if (found == out.end()) found = out.insert(out.end(), QuotedPassage{label, {}});
    found->values.emplace_back(all.substr(open + 1, close - open - 1));
    i = close + 1;
  }
  return out;
}

}  // namespace morvik::engine::ledger
