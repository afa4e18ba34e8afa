/*
 * Judges how close a proposed decision is to what is already settled by counting the significant
 * words they share. Every text goes through `significant_words`, whose sorted, duplicate-free
 * lists the intersection in the ranking and the binary search in `new_sentences` rely on. Founding
 * decisions are parsed from a markdown file on each read and ranked together with the given rows.
 * The ranking, best first, then feeds `settled_refusal`, which words the refusal around its first
 * entry. Nothing is cached or shared between calls.
 */
#include "ide/mcp/settled_match.hpp"

#include <algorithm>
#include <array>

#include "common/fs/read_file.hpp"
#include "common/text/unicode.hpp"

namespace morvik::ide {
namespace {

// Entries must be lower case, with a straight apostrophe, because they are compared with words
// already lower-cased. Words under four characters need no entry, since the length test drops them
// first.
constexpr std::array<std::string_view, 40> k_stop_words = {
    "that",   "this",  "with",  "from",   "each",   "they",  "their", "them",  "what",   "when",
    "where",  "which", "will",  "would",  "there",  "then",  "than",  "have",  "been",   "into",
    "only",   "also",  "every", "more",   "most",   "other", "some",  "such",  "person", "people",
    "morvik", "does",  "never", "always", "should", "must",  "can't", "being", "were",   "your"};

// Adds `piece` to `words` if it qualifies, and empties it either way so the caller can start the
// next word.
void take_word(std::u32string& piece, std::vector<std::string>& words) {
  std::size_t begin = 0;
  std::size_t end = piece.size();
  while (begin < end && piece[begin] == U'\'') ++begin;
  while (end > begin && piece[end - 1] == U'\'') --end;
  // Length is counted in characters, not bytes: "été" takes five bytes in UTF-8 but is three
  // characters, so it is dropped.
  if (end - begin >= 4) {
    std::string word;
    for (std::size_t i = begin; i < end; ++i) text::append_utf8(word, piece[i]);
    if (std::ranges::find(k_stop_words, word) == k_stop_words.end()) words.push_back(std::move(word));
  }
  piece.clear();
}

}  // namespace

// A hyphen splits words, so "one-page" gives "one", which is too short, and "page", which is kept.
std::vector<std::string> significant_words(std::string_view text) {
  std::vector<std::string> words;
  std::u32string piece;
  for (const char32_t c : text::utf8_to_utf32(text::to_lower(text))) {
    if (text::is_alphanumeric(c) || c == U'\'')
      piece += c;
    else
      take_word(piece, words);
  }
  // A text that ends in a letter has no separator after its last word, so that word is taken here.
  take_word(piece, words);
  // `unique` removes only neighbouring duplicates, so the sort must come first.
  std::ranges::sort(words);
  words.erase(std::unique(words.begin(), words.end()), words.end());
  return words;
}

std::vector<FoundingDecision> read_founding_decisions(const std::filesystem::path& repository) {
  std::vector<FoundingDecision> decisions;
  const auto text =
      fs::read_file(repository / ".ai" / "domains" / "product" / "FOUNDING-DECISIONS.md", fs::k_state_file_limit);
  if (!text) return decisions;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // After the last line `end` is npos, and npos + 1 wraps to 0; without this test the same line
    // would be read for ever.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with("### ")) {
      const std::string_view heading = line.substr(4);
      if (!heading.starts_with("D-")) continue;
      // "### D-12 — One page" gives id "D-12" and title "One page". Without the spaced em dash the
      // whole heading becomes the id and the title stays empty.
      const auto dash = heading.find(" \u2014 ");
      if (dash == std::string_view::npos)
        decisions.push_back({text::trimmed(heading), "", "", std::nullopt});
      else
        decisions.push_back({text::trimmed(heading.substr(0, dash)),
                             text::trimmed(heading.substr(dash + std::string_view(" \u2014 ").size())), "",
                             std::nullopt});
      continue;
    }
    // Lines above the first "D-" heading belong to no decision, and `back()` needs one to exist.
    if (decisions.empty()) continue;
    constexpr std::string_view k_now_held = "- **Now held:** ";
    constexpr std::string_view k_disposition = "- **Disposition";
    if (line.starts_with(k_now_held)) {
      decisions.back().now_held = text::trimmed(line.substr(k_now_held.size()));
    } else if (line.starts_with(k_disposition)) {
      // The prefix stops before the colon, so the label may carry more words. "- **Disposition
      // (later):** **Kept** as is" is cut after ":**" and then loses its remaining bold marks,
      // leaving "Kept as is".
      std::string_view after = line.substr(k_disposition.size());
      if (const auto close = after.find(":**"); close != std::string_view::npos) after = after.substr(close + 3);
      std::string words(after);
      for (std::size_t at; (at = words.find("**")) != std::string::npos;) words.erase(at, 2);
      decisions.back().disposition = text::trimmed(words);
    }
  }
  return decisions;
}

// Reads the file again on each call; if two headings carry the same id, the first wins.
std::optional<FoundingDecision> founding_decision(const std::filesystem::path& repository, std::string_view id) {
  const std::string wanted = text::trimmed(id);
  const auto same = [&](std::string_view other) {
    other = text::trim_white_space(other);
    return other.size() == wanted.size() && std::ranges::equal(other, wanted, [](char a, char b) {
             const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
             return lower(a) == lower(b);
           });
  };
  for (FoundingDecision& decision : read_founding_decisions(repository))
    if (same(decision.id)) return std::move(decision);
  return std::nullopt;
}

std::string refines_line(const FoundingDecision& decision) {
  if (decision.title.empty()) return "Refines founding decision " + decision.id + ".";
  return "Refines founding decision " + decision.id + " (" + decision.title + ").";
}

namespace {

// The sentences of a text as the comparison of a change takes them (see `new_sentences`).
std::vector<std::string> sentences_of(std::string_view text) {
  std::vector<std::string> out;
  // A short piece joins the sentence before it: "We ship the cart. On Monday." stays one sentence.
  // A short piece that comes first has nothing to join and stands alone.
  const auto add = [&](std::string_view piece) {
    std::string sentence = text::trimmed(piece);
    if (sentence.empty()) return;
    std::size_t words = 0;
    bool in_word = false;
    for (const char32_t c : text::utf8_to_utf32(sentence)) {
      const bool space = text::is_white_space(c);
      // A word is counted where white space turns into something else, so runs of spaces add
      // nothing.
      words += !space && !in_word;
      in_word = !space;
    }
    if (words < 3 && !out.empty())
      out.back() += " " + sentence;
    else
      out.push_back(std::move(sentence));
  };
  const std::u32string chars = text::utf8_to_utf32(text);
  std::string piece;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    text::append_utf8(piece, chars[i]);
    const bool mark = chars[i] == U'.' || chars[i] == U'!' || chars[i] == U'?' || chars[i] == U';';
    // The white space test keeps "1.5" or a file name in one piece. The end is checked first so
    // that `chars[i + 1]` is never read past the last character.
    if (mark && (i + 1 == chars.size() || text::is_white_space(chars[i + 1]))) add(std::exchange(piece, {}));
  }
  add(piece);
  return out;
}

}  // namespace

std::vector<std::string> new_sentences(std::string_view text, std::string_view reference) {
  const std::vector<std::string> known = significant_words(reference);
  std::vector<std::string> kept;
  for (std::string& sentence : sentences_of(text)) {
    const std::vector<std::string> words = significant_words(sentence);
    // A sentence with no significant words is dropped, which also keeps the division below from
    // dividing by zero.
    if (words.empty()) continue;
    const auto said =
        std::ranges::count_if(words, [&](const std::string& w) { return std::ranges::binary_search(known, w); });
    // With five significant words, three known ones give 0.6 and the sentence is dropped; two give
    // 0.4 and it is kept.
    if (static_cast<double>(said) / static_cast<double>(words.size()) < 0.6) kept.push_back(std::move(sentence));
  }
  return kept;
}

std::vector<SettledMatch> rank_settled_matches(std::string_view proposal, const std::vector<SettledText>& rows,
                                               const std::vector<FoundingDecision>& founding) {
  const std::vector<std::string> wanted = significant_words(proposal);
  std::vector<SettledText> candidates = rows;
  // Founding decisions go after the rows, which together with the stable sort puts rows first on
  // equal ratios. The title stands in when no held text was found.
  for (const FoundingDecision& d : founding) candidates.push_back({d.id, d.now_held.empty() ? d.title : d.now_held});
  std::vector<std::pair<double, SettledMatch>> matches;
  for (const SettledText& candidate : candidates) {
    const std::vector<std::string> words = significant_words(candidate.text);
    std::vector<std::string> shared;
    std::ranges::set_intersection(wanted, words, std::back_inserter(shared));
    // A text with fewer than four significant words can never match, however well it fits.
    if (shared.size() < 4) continue;
    // Dividing by the smaller set lets a short decision match a long proposal that contains it.
    // Four shared words out of a smaller set of eight give 0.5 and match; out of nine they do not.
    const std::size_t smaller = std::max<std::size_t>(std::min(wanted.size(), words.size()), 1);
    const double ratio = static_cast<double>(shared.size()) / static_cast<double>(smaller);
    if (ratio >= 0.5) matches.push_back({ratio, {candidate.key, candidate.text, std::move(shared)}});
  }
  std::ranges::stable_sort(matches, [](const auto& x, const auto& y) { return x.first > y.first; });
  std::vector<SettledMatch> ranked;
  for (auto& [ratio, match] : matches) ranked.push_back(std::move(match));
  return ranked;
}

std::optional<std::string> settled_refusal(const std::vector<SettledMatch>& matches, std::string_view new_because) {
  // Any reason that is not blank lifts the refusal; its content is not judged here.
  if (matches.empty() || !text::trim_white_space(new_because).empty()) return std::nullopt;
  const SettledMatch& best = matches.front();
  // Cut by characters, not bytes, so a multi-byte character is never split. A text of exactly 160
  // is shown whole, without the ellipsis.
  const std::u32string chars = text::utf8_to_utf32(best.text);
  std::string shown;
  for (std::size_t i = 0; i < std::min<std::size_t>(chars.size(), 160); ++i) text::append_utf8(shown, chars[i]);
  if (chars.size() > 160) shown += "…";
  std::string shared;
  for (const std::string& word : best.shared) shared += (shared.empty() ? "" : ", ") + word;
  std::string also;
  // Later matches are named by key only: for D-3, D-7 and D-9 this adds ", and to D-7, D-9".
  for (std::size_t i = 1; i < matches.size(); ++i) also += (i == 1 ? ", and to " : ", ") + matches[i].key;
  return "Not offered: it is close to " + best.key + " (\"" + shown + "\"; they share " + shared + ")" + also +
         ". Offer a change of it (propose_decision_change, supersedes: " + best.key +
         "), or, if it really is new, say why in new_because.";
}

}  // namespace morvik::ide
