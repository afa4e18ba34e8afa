/*
 * Checks card text as UTF-32, so that lengths, cuts and comparisons work on code points, and turns
 * only the quoted findings back into UTF-8. `card_wording_problems` looks for buttons in the whole
 * text, then trims each word and tests it as a code and as a path, stopping at the first hit.
 * `lint_card_text` splits and trims the same way but collects every note.
 */
#include "ide/inbox/card_wording.hpp"

#include <algorithm>
#include <array>

#include "common/text/unicode.hpp"

namespace morvik::ide {
namespace {

std::string utf8(std::u32string_view text) {
  std::string out;
  for (const char32_t c : text) text::append_utf8(out, c);
  return out;
}

std::vector<std::u32string> words_of(std::u32string_view text) {
  std::vector<std::u32string> words;
  std::u32string word;
  for (const char32_t c : text) {
    if (text::is_white_space(c)) {
      if (!word.empty()) words.push_back(std::exchange(word, {}));
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// Cuts only at the two ends; characters inside the word stay whatever they are. A word with
// nothing to keep comes back empty.
template <class Keep>
std::u32string trimmed_by(std::u32string_view word, Keep keep) {
  std::size_t begin = 0;
  std::size_t end = word.size();
  while (begin < end && !keep(word[begin])) ++begin;
  while (end > begin && !keep(word[end - 1])) --end;
  return std::u32string(word.substr(begin, end - begin));
}

// The marks kept here are the ones codes and paths are built from. A full stop at the end
// therefore stays: "ADR-12," becomes "ADR-12", but "ADR-12." keeps its dot and is then no code.
std::u32string card_word(std::u32string_view word) {
  return trimmed_by(word, [](char32_t c) {
    return text::is_alphanumeric(c) || c == U'-' || c == U'.' || c == U'/' || c == U':' || c == U'\\';
  });
}

std::u32string ascii_lower(std::u32string text) {
  for (char32_t& c : text)
    if (c >= U'A' && c <= U'Z') c += U'a' - U'A';
  return text;
}

bool ascii_capital_or_digit(char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9'); }

std::optional<std::u32string> buttons_finding(const std::u32string& text) {
  // Takes the first "[" and the first "]" after it, whatever lies between, so even "[]" is a
  // finding. An unclosed "[" falls through to the other forms.
  if (const auto open = text.find(U'['); open != std::u32string::npos)
    if (const auto close = text.find(U']', open); close != std::u32string::npos)
      return text.substr(open, close - open + 1);
  // Written as `i + 2 < size` because `size - 2` would wrap round for texts shorter than two
  // characters.
  for (std::size_t i = 0; i + 2 < text.size(); ++i)
    if (text[i] == U'(' && text::is_alphanumeric(text[i + 1]) && text[i + 2] == U')') return text.substr(i, 3);
  const std::u32string lower = ascii_lower(text);
  // Punctuation is stripped first, so "2." counts as one character and "yes" does not.
  const auto one_character = [](const std::u32string& word) {
    return trimmed_by(word, [](char32_t c) { return text::is_alphanumeric(c); }).size() == 1;
  };
  for (const std::u32string_view said : {U"reply", U"type", U"answer", U"choose", U"say", U"press"}) {
    // The verb is searched as a piece of text, not as a whole word: "prototype a or b" is found
    // through "type", and in "replying y or n" the leftover "ing" counts as the first word after
    // it. Verbs are tried in list order, so the one reported need not be the earliest in the text.
    for (auto at = lower.find(said); at != std::u32string::npos; at = lower.find(said, at + 1)) {
      auto after = words_of(std::u32string_view(lower).substr(at + said.size()));
      // Four words leave room for one filler before the pair: "reply with y or n" is found, "reply
      // with either y or n" is cut before its "n" and is not.
      if (after.size() > 4) after.resize(4);
      if (after.size() < 3) continue;
      for (std::size_t first = 0; first + 3 <= after.size(); ++first)
        if (one_character(after[first]) && after[first + 1] == U"or" && one_character(after[first + 2]))
          return U"“" + std::u32string(said) + U" … or …”";
    }
  }
  return std::nullopt;
}

// A code is dash-joined pieces of one to three ASCII capitals or digits, with at least one
// capital, followed by a dash and a number. Anything up to the last colon is ignored, so
// "card:Q-3" is tested as "Q-3".
bool is_code(std::u32string_view word) {
  if (const auto colon = word.rfind(U':'); colon != std::u32string_view::npos) word = word.substr(colon + 1);
  const auto dash = word.rfind(U'-');
  if (dash == std::u32string_view::npos || dash == 0 || dash + 1 == word.size()) return false;
  const auto number = word.substr(dash + 1);
  if (!std::ranges::all_of(number, [](char32_t c) { return c >= U'0' && c <= U'9'; })) return false;
  const auto head = word.substr(0, dash);
  if (!std::ranges::any_of(head, [](char32_t c) { return c >= U'A' && c <= U'Z'; })) return false;
  std::size_t piece = 0;
  // The added dash closes the last piece through the same branch as the others. "A1-B2-7" has the
  // head "A1-B2" and two pieces of length 2; "CARD-12" fails with a piece of 4, and "ADR--12" with
  // an empty one.
  for (const char32_t c : std::u32string(head) + U"-") {
    if (c == U'-') {
      if (piece < 1 || piece > 3) return false;
      piece = 0;
    } else if (!ascii_capital_or_digit(c)) {
      return false;
    } else {
      ++piece;
    }
  }
  return true;
}

bool is_path(const std::u32string& word) {
  if (word.find(U'/') != std::u32string::npos || word.find(U'\\') != std::u32string::npos ||
      word.find(U"::") != std::u32string::npos)
    return true;
  const std::u32string bare =
      ascii_lower(trimmed_by(word, [](char32_t c) { return text::is_alphanumeric(c) || c == U'.'; }));
  // The word must be longer than the ending, so ".rs" alone passes while "main.rs" is a path.
  for (const std::u32string_view ending :
       {U".rs", U".ts", U".tsx", U".js", U".mjs", U".json", U".jsonl", U".md", U".toml", U".css", U".lock", U".exe"})
    if (bare.size() > ending.size() && bare.ends_with(ending)) return true;
  return false;
}

// Entries must be lower-case, as the word is lowered before the comparison, and only whole words
// match. Keep the array size equal to the number of entries: a spare slot would be an empty view,
// which a word of bare punctuation would match once trimmed.
constexpr std::array<std::u32string_view, 28> k_our_words = {
    U"worktree", U"branch",  U"commit",   U"rebase", U"merge",   U"repository",   U"repo",
    U"schema",   U"payload", U"contract", U"token",  U"port",    U"crate",        U"subagent",
    U"mcp",      U"api",     U"json",     U"stdout", U"grant",   U"supersession", U"classify",
    U"resolve",  U"oblige",  U"inject",   U"route",  U"conform", U"guard",        U"record"};

}  // namespace

std::string trim_card_word(std::string_view word) { return utf8(card_word(text::utf8_to_utf32(word))); }

std::optional<std::string> card_wording_problems(std::string_view label, std::string_view text) {
  const std::u32string chars = text::utf8_to_utf32(text);
  if (const auto finding = buttons_finding(chars))
    return std::string(label) + " writes its own buttons (" + utf8(*finding) +
           "). The person cannot press words: put each answer in `options` as its own `label` and the IDE draws "
           "the buttons. The question itself names none of them.";
  for (const auto& word : words_of(chars)) {
    const std::u32string trimmed = card_word(word);
    if (trimmed.empty()) continue;
    // Codes are tested before paths, which decides the sentence for a word that is both: "a::B-1"
    // is reported as a code.
    if (is_code(trimmed))
      return std::string(label) + " carries “" + utf8(trimmed) +
             "”, which means nothing to the person reading it. Say what it is in plain words; ids belong in "
             "`basis`, behind Why?.";
    if (is_path(trimmed))
      return std::string(label) + " carries the path “" + utf8(trimmed) +
             "”. A card names no files; put it in `basis` if it matters.";
  }
  return std::nullopt;
}

void lint_card_text(std::string_view label, std::string_view text, std::size_t limit, std::vector<std::string>& notes) {
  const std::u32string chars = text::utf8_to_utf32(text);
  if (chars.size() > limit)
    notes.push_back(std::string(label) + " is " + std::to_string(chars.size()) + " characters; under " +
                    std::to_string(limit) + " reads at a glance.");
  // A word used twice is noted twice, quoted with the capitals the writer gave it.
  for (const auto& word : words_of(chars)) {
    const std::u32string trimmed = card_word(word);
    if (std::ranges::find(k_our_words, ascii_lower(trimmed)) == k_our_words.end()) continue;
    notes.push_back(std::string(label) + " says “" + utf8(trimmed) +
                    "”, which is our word, not theirs — it is left as you wrote it, but plainer would reach more "
                    "people.");
  }
}

}  // namespace morvik::ide
