/*
 * Decides which of five authority classes a set of header values declares, and whether that
 * declaration is clear, repeated, conflicting or ambiguous. check_authority_class first has
 * classify_header_values judge the values by their leading word, through
 * recognise_authority_class, then looks through the full values for further class words. Values
 * are normalised and split into words before comparison, and a folded form exposes words that only
 * resemble a class name. Plain ASCII values take shorter paths that must give the same answers as
 * the general ones, so a change to one path needs the matching change in the other. Nothing here
 * keeps state between calls.
 */
#include "engine/core/checks/authority_class.hpp"

#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <utility>

#include "common/text/icu.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "engine/core/js/js_text.hpp"
#include "engine/core/js/text_patterns.hpp"
#include "engine/core/ledger/unicode.hpp"

namespace morvik::engine {
namespace {

// Entries must be upper-case ASCII, because words are upper-cased before they are compared with
// them.
constexpr std::array<std::string_view, 5> k_classes{"CANONICAL", "WITNESS", "DERIVED", "ABSTRACTED", "PROPOSED"};

struct NamedReference {
  std::string_view name;
  char32_t character;
};
// Names must be lower case, since resolve_reference lower-cases the body before looking it up.
constexpr std::array<NamedReference, 35> k_character_references{{
    {"nbsp", 0xA0},    {"ensp", 0x2002},  {"emsp", 0x2003},   {"thinsp", 0x2009}, {"hairsp", 0x200A},
    {"mdash", 0x2014}, {"ndash", 0x2013}, {"horbar", 0x2015}, {"minus", 0x2212},  {"hyphen", 0x2010},
    {"amp", '&'},      {"lt", '<'},       {"gt", '>'},        {"quot", '"'},      {"apos", '\''},
    {"sol", '/'},      {"verbar", '|'},   {"lowbar", '_'},    {"ast", '*'},       {"grave", '`'},
    {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"ldquo", 0x201C},  {"rdquo", 0x201D},  {"hellip", 0x2026},
    {"middot", 0xB7},  {"bull", 0x2022},  {"semi", ';'},      {"colon", ':'},     {"comma", ','},
    {"period", '.'},   {"lpar", '('},     {"rpar", ')'},      {"lbrack", '['},    {"rbrack", ']'},
}};

// Every match of `pattern` in `text` replaced by what `with` makes of it, left to right.
template <typename With>
std::string replace_all(std::string_view text, const TextPattern* pattern, With with) {
  // A pattern that is not available leaves the text as it is, so the later steps still run.
  if (!pattern) return std::string(text);
  std::string out;
  std::size_t at = 0;
  while (at <= text.size()) {
    const auto match = pattern->search(text, at);
    if (!match) break;
    out.append(text.substr(at, match->begin - at));
    if (match->end == match->begin) {
      if (match->begin >= text.size()) break;
      // An empty match replaces nothing: one byte is copied and the search moves past it, since
      // searching again from the same place would find the same match forever.
      out.push_back(text[match->begin]);
      at = match->begin + 1;
      continue;
    }
    // The callback gets the whole text, not the matched piece, because the offsets in the match
    // count from the start of the text.
    out += with(text, *match);
    at = match->end;
  }
  if (at < text.size()) out.append(text.substr(at));
  return out;
}

// Index 0 is the first capture group, not the whole match. A group that is out of range or took no
// part in the match gives an empty view.
std::string_view group(std::string_view text, const PatternMatch& m, std::size_t i) {
  if (i >= m.groups.size() || !m.groups[i]) return {};
  return text.substr(m.groups[i]->first, m.groups[i]->second - m.groups[i]->first);
}

// What a character reference stands for, or the reference as written.
std::string resolve_reference(std::string_view text, const PatternMatch& m) {
  const std::string_view whole = text.substr(m.begin, m.end - m.begin);
  const std::string_view body = group(text, m, 0);
  std::string out;
  // Numeric form, decimal or hexadecimal: "#8212" and "#x2014" both give U+2014.
  if (body.starts_with('#')) {
    std::string_view digits = body.substr(1);
    int radix = 10;
    if (!digits.empty() && (digits[0] == 'x' || digits[0] == 'X')) {
      radix = 16;
      digits.remove_prefix(1);
    }
    std::uint64_t value = 0;
    std::size_t n = 0;
    for (; n < digits.size(); ++n) {
      const char c = digits[n];
      int d = -1;
      if (c >= '0' && c <= '9') d = c - '0';
      if (radix == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
      if (radix == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
      if (d < 0) break;
      // The value is at most 0xFFFFFFFF before each step, so multiplying by 16 and adding a digit
      // cannot overflow 64 bits.
      value = value * radix + static_cast<std::uint64_t>(d);
      if (value > 0xFFFFFFFFull) return std::string(whole);  // does not fit in 32 bits
    }
    // No digits, a value past the last code point, or a surrogate half names no character that
    // UTF-8 can encode, so the reference stays as written.
    if (n == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::string(whole);
    text::append_utf8(out, static_cast<char32_t>(value));
    return out;
  }
  // Named references match in any letter case, so "NBSP" and "nbsp" give the same character.
  std::string name(body);
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const NamedReference& r : k_character_references) {
    if (r.name == name) {
      text::append_utf8(out, r.character);
      return out;
    }
  }
  return std::string(whole);
}

// True for the three Unicode mark categories. Word splitting counts marks as part of a word, while
// fold_compatibility removes them.
bool is_mark(char32_t c) {
  const std::int8_t type = morvik::text::libicu().char_type(static_cast<UChar32>(c));
  return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK;
}

// ASCII letters and digits, by byte.
constexpr std::array<bool, 256> k_ascii_word = [] {
  std::array<bool, 256> table{};
  for (int c = 'a'; c <= 'z'; ++c) table[static_cast<std::size_t>(c)] = true;
  for (int c = 'A'; c <= 'Z'; ++c) table[static_cast<std::size_t>(c)] = true;
  for (int c = '0'; c <= '9'; ++c) table[static_cast<std::size_t>(c)] = true;
  return table;
}();

// The underscore and the hyphen are not word characters, so "WITNESS-DERIVED" is two words. Marks
// are included so that an accent written as a separate character does not break its word in two.
bool is_word_character(char32_t c) {
  if (c < 0x80) return k_ascii_word[c];
  return text::is_alphabetic(c) || text::is_numeric(c) || is_mark(c);
}

// A value that normalises by folding its white space alone: ASCII with no "&" (no character
// reference) and no "_" (no underscore markup). Folding white space moves no word boundary, so its
// words are read from the value as written.
bool reads_as_written(std::string_view value) {
  return ledger::is_ascii(value) && value.find_first_of("&_") == std::string_view::npos;
}

// The class an ASCII word names, compared a letter at a time in upper case, or nothing.
std::optional<std::string_view> ascii_class_name(std::string_view word) {
  // The ranges are equal only when their lengths match too, so "CANON" does not pass for
  // "CANONICAL". The view returned points into the constant table and outlives the word passed in.
  for (std::string_view name : k_classes)
    if (std::ranges::equal(word, name, {},
                           [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }))
      return name;
  return std::nullopt;
}

// The cast keeps a byte above 0x7F from becoming a negative index where char is signed.
bool is_ascii_word_byte(char c) { return k_ascii_word[static_cast<unsigned char>(c)]; }

// The end of the ASCII word that starts at `at`.
std::size_t ascii_word_end(std::string_view value, std::size_t at) {
  while (at < value.size() && is_ascii_word_byte(value[at])) ++at;
  return at;
}

// Each word of an ASCII value, as a view into it, in order.
template <typename Each>
void for_each_ascii_word(std::string_view value, Each&& each) {
  for (std::size_t at = 0; at < value.size();) {
    if (!is_ascii_word_byte(value[at])) {
      ++at;
      continue;
    }
    const std::size_t end = ascii_word_end(value, at);
    each(value.substr(at, end - at));
    at = end;
  }
}

}  // namespace

// Gives the value as a reader would see it: references resolved, underscore markup removed,
// invisible characters dropped, and each run of white space made one space with none at either
// end. The condition for the short path is the same as in reads_as_written, and the two must stay
// alike.
std::string normalise_declaration_value(std::string_view value) {
  // ASCII without "&" and "_" holds no reference, no underscore markup and no invisible character:
  // only its white space is folded.
  if (ledger::is_ascii(value) && value.find_first_of("&_") == std::string_view::npos) {
    std::string out;
    // A space is only noted here and written before the next visible character, so leading and
    // trailing runs vanish: "  WITNESS \t of " becomes "WITNESS of".
    bool space = false;
    for (const char c : value) {
      if (text::is_white_space(static_cast<char32_t>(c))) {
        space = true;
        continue;
      }
      if (space && !out.empty()) out.push_back(' ');
      space = false;
      out.push_back(c);
    }
    return out;
  }
  // References go first because they can produce what the later steps handle: "lowbar" gives an
  // underscore that may be markup, and "nbsp" gives white space to fold.
  std::string text = replace_all(value, text_pattern(TextPatternId::CharacterReference), resolve_reference);
  if (const UnderscoreMarkup* markup = underscore_markup()) {
    const auto first_group = [](std::string_view t, const PatternMatch& m) { return std::string(group(t, m, 0)); };
    text = replace_all(text, markup->strong, first_group);
    text = replace_all(text, markup->emphasis, first_group);
    // Replaced by a space and not by nothing, so the words on either side do not join into one.
    text = replace_all(text, markup->named_reference, [](std::string_view, const PatternMatch&) { return " "; });
  }
  // Removed without a space, so a word with an invisible character inside it closes up and is read
  // whole.
  text = replace_all(text, text_pattern(TextPatternId::InvisibleChar),
                     [](std::string_view, const PatternMatch&) { return ""; });
  std::string out;
  bool space = false;
  for (const char32_t c : text::utf8_to_utf32(text)) {
    if (text::is_white_space(c)) {
      space = true;
      continue;
    }
    if (space && !out.empty()) out.push_back(' ');
    space = false;
    text::append_utf8(out, c);
  }
  return out;
}

std::optional<std::string> authority_class_name(std::string_view word) {
  std::string upper;
  if (ledger::is_ascii(word)) {  // ASCII upper-cases to ASCII, a letter at a time
    for (const char c : js_trim(word)) upper.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    for (std::string_view name : k_classes)
      if (name == upper) return std::string(name);
    return std::nullopt;
  }
  // Upper-casing follows Unicode and may give several characters for one. It can also lead back to
  // ASCII: the dotless "ı" becomes "I", so "canonıcal" names CANONICAL.
  for (const char32_t c : text::utf8_to_utf32(js_trim(word)))
    for (const char32_t u : text::upper_mapping(c)) text::append_utf8(upper, u);
  for (std::string_view name : k_classes)
    if (name == upper) return std::string(name);
  return std::nullopt;
}

// Reduces look-alike spellings to their plain form by decomposing, dropping marks and composing
// again: full-width letters become ordinary ones and "Á" becomes "A". If ICU fails at any step the
// text comes back unchanged, so no look-alike is found but the other checks still work.
std::string fold_compatibility(std::string_view text) {
  if (ledger::is_ascii(text)) return std::string(text);  // nothing in ASCII decomposes, composes or is a mark
  const morvik::text::LibIcu& icu = morvik::text::libicu();
  UErrorCode status = U_ZERO_ERROR;
  // Both calls share one status, and ICU functions do nothing once it holds a failure, so a single
  // check after them is enough.
  const UNormalizer2* nfkd = icu.nfkd_instance(&status);
  const UNormalizer2* nfkc = icu.nfkc_instance(&status);
  if (U_FAILURE(status)) return std::string(text);
  const auto decomposed = morvik::text::normalize_utf16(nfkd, morvik::text::utf16_of(text));
  if (!decomposed) return std::string(text);
  std::u16string bare;
  const auto n = static_cast<int32_t>(decomposed->size());
  for (int32_t i = 0; i < n;) {
    const int32_t start = i;
    UChar32 c;
    // Moves i past a whole code point, so a surrogate pair is copied or dropped as a unit from
    // start to i.
    U16_NEXT(decomposed->data(), i, n, c);
    if (!is_mark(static_cast<char32_t>(c)))
      bare.append(*decomposed, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
  }
  const auto folded = morvik::text::normalize_utf16(nfkc, bare);
  if (!folded) return std::string(text);
  return morvik::text::utf8_of(*folded);
}

std::vector<std::string> declaration_words(std::string_view text) {
  std::vector<std::string> words;
  if (ledger::is_ascii(text)) {
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = at;
      while (end < text.size() && is_word_character(static_cast<char32_t>(text[end]))) ++end;
      if (end > at) words.emplace_back(text.substr(at, end - at));
      // Steps over the separator that ended the word. This may pass the end of the text by one,
      // which simply ends the loop.
      at = end + 1;
    }
    return words;
  }
  std::string word;
  for (const char32_t c : text::utf8_to_utf32(text)) {
    if (is_word_character(c)) {
      text::append_utf8(word, c);
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      // A moved-from string holds an unspecified value, so it is cleared before the next word is
      // gathered.
      word.clear();
    }
  }
  // The last word has no separator after it to push it.
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// The class must be the very first thing after white space: "WITNESS, by hand" gives WITNESS,
// while "(WITNESS)" gives nothing because a bracket comes first.
std::optional<std::string> recognise_authority_class(std::string_view value) {
  if (reads_as_written(value)) {
    std::size_t at = 0;
    while (at < value.size() && text::is_white_space(static_cast<char32_t>(value[at]))) ++at;
    if (at == value.size() || !is_ascii_word_byte(value[at])) return std::nullopt;
    const auto name = ascii_class_name(value.substr(at, ascii_word_end(value, at) - at));
    return name ? std::optional(std::string(*name)) : std::nullopt;
  }
  const std::string normalised = normalise_declaration_value(value);
  const std::u32string chars = text::utf8_to_utf32(normalised);
  // This test also ensures that there is at least one word, which the front() below depends on.
  if (chars.empty() || !is_word_character(chars.front())) return std::nullopt;
  return authority_class_name(declaration_words(normalised).front());
}

namespace {

// One class word found in a value. `run` marks words in the unbroken series of class words that
// opens the value; `lookalike` marks a word that names a class only after folding.
struct ClassToken {
  std::string name;
  bool run = false;
  bool lookalike = false;
};

struct ValueTokens {
  std::vector<ClassToken> tokens;
  // Counts every word, class or not, so that a value made up of nothing but its opening run can be
  // told apart.
  std::size_t folded_words = 0;
};

// For "WITNESS DERIVED of CANONICAL" the first two tokens are in the run, "of" ends it, CANONICAL
// is outside it, and the word count is 4.
ValueTokens class_tokens(std::string_view value) {
  if (reads_as_written(value)) {
    // Nothing in ASCII folds to another form, so every class word is one as written.
    ValueTokens out;
    bool in_run = true;
    for_each_ascii_word(value, [&](std::string_view word) {
      ++out.folded_words;
      if (const auto name = ascii_class_name(word))
        out.tokens.push_back({std::string(*name), in_run, false});
      else
        in_run = false;
    });
    return out;
  }
  const std::string normalised = normalise_declaration_value(value);
  const std::vector<std::string> written = declaration_words(normalised);
  // A folded word counts as written when the same spelling stands anywhere in the normalised
  // value. This compares by spelling and not by position, because folding can change where words
  // begin and end.
  const std::set<std::string> as_written(written.begin(), written.end());
  ValueTokens out;
  bool in_run = true;
  const std::vector<std::string> folded = declaration_words(fold_compatibility(normalised));
  out.folded_words = folded.size();
  for (const std::string& word : folded) {
    const auto name = authority_class_name(word);
    if (name && as_written.contains(word)) {
      out.tokens.push_back({*name, in_run, false});
    } else if (name) {
      // A look-alike ends the run, so it can never help make a value count as a bare list of
      // classes.
      in_run = false;
      out.tokens.push_back({*name, false, true});
    } else {
      in_run = false;
    }
  }
  return out;
}

// Keeps the order of first appearance, which a sorted set would lose.
void push_once(std::vector<std::string>& names, const std::string& name) {
  if (std::ranges::find(names, name) == names.end()) names.push_back(name);
}

}  // namespace

HeaderReading check_authority_class(std::vector<std::string> values) {
  HeaderReading r = classify_header_values(std::move(values), recognise_authority_class);
  // Only a declaration that already names one class is examined further; every other state is
  // final. The name is read straight after this, so it must be set in both of these states.
  if (r.state != HeaderState::valid && r.state != HeaderState::duplicate_identical) return r;
  const std::string governing = *r.name;
  std::vector<ValueTokens> all;
  for (const std::string& v : r.values) all.push_back(class_tokens(v));
  std::size_t run_tokens = 0;
  std::vector<std::string> run_classes;
  bool wholly_run = false;
  for (const ValueTokens& v : all) {
    const auto runs = std::ranges::count_if(v.tokens, [](const ClassToken& t) { return t.run; });
    run_tokens += static_cast<std::size_t>(runs);
    for (const ClassToken& t : v.tokens)
      if (t.run) push_once(run_classes, t.name);
    // A value is wholly a run when it has at least two class words and no other word. "WITNESS /
    // DERIVED" qualifies; "WITNESS of DERIVED" does not, with one word in the run out of three.
    if (runs >= 2 && v.folded_words == static_cast<std::size_t>(runs)) wholly_run = true;
  }
  if (wholly_run) {
    // A bare list of different classes picks none of them, so the name is cleared. "WITNESS /
    // DERIVED" ends here as conflicting, while "WITNESS WITNESS" goes on to be a duplicate.
    if (run_classes.size() > 1) {
      r.state = HeaderState::conflicting;
      r.name.reset();
      return r;
    }
    if (run_tokens >= 2) {
      r.state = HeaderState::duplicate_identical;
      return r;
    }
  }
  // A look-alike of the governing class counts as the same declaration made again. This comes
  // before the search for other classes, so it decides the state even when those are present too.
  for (const ValueTokens& v : all) {
    for (const ClassToken& t : v.tokens) {
      if (t.lookalike && t.name == governing) {
        r.state = HeaderState::duplicate_identical;
        return r;
      }
    }
  }
  // Class words other than the governing one, wherever they stand, are noted once each. "WITNESS
  // derived from CANONICAL" keeps WITNESS as its name, notes DERIVED and CANONICAL, and becomes
  // ambiguous.
  for (const ValueTokens& v : all)
    for (const ClassToken& t : v.tokens)
      if (t.name != governing) push_once(r.note_classes, t.name);
  if (!r.note_classes.empty()) {
    r.state = HeaderState::ambiguous;
    return r;
  }
  // Repeating the governing class inside prose is no duplicate: "WITNESS of the WITNESS" as the
  // only value stays valid. Several values that agree are duplicates.
  r.state = r.values.size() == 1 ? HeaderState::valid : HeaderState::duplicate_identical;
  return r;
}

}  // namespace morvik::engine
