#include "ide/wording/away_words.hpp"

#include <algorithm>
#include <array>

#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"

namespace morvik::ide {
namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_capital(char c) { return c >= 'A' && c <= 'Z'; }
bool is_ascii_small(char c) { return c >= 'a' && c <= 'z'; }
bool is_ascii_letter(char c) { return is_ascii_capital(c) || is_ascii_small(c); }
bool is_hex_letter(char c) { return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The edge punctuation of a word: ( ) [ ] { } , ; : . ! ? " ' and the typographic quotes, which
// are U+2018, U+2019, U+201C and U+201D: E2 80 then 98, 99, 9C or 9D in UTF-8.
bool is_ascii_edge(char c) {
  switch (c) {
    case '(':
    case ')':
    case '[':
    case ']':
    case '{':
    case '}':
    case ',':
    case ';':
    case ':':
    case '.':
    case '!':
    case '?':
    case '"':
    case '\'':
      return true;
    default:
      return false;
  }
}

bool is_quote(unsigned char lead, unsigned char second, unsigned char last) {
  return lead == 0xE2 && second == 0x80 && (last == 0x98 || last == 0x99 || last == 0x9C || last == 0x9D);
}

std::size_t edge_at_start(std::string_view w) {
  if (w.empty()) return 0;
  if (is_ascii_edge(w[0])) return 1;
  if (w.size() >= 3 &&
      is_quote(static_cast<unsigned char>(w[0]), static_cast<unsigned char>(w[1]), static_cast<unsigned char>(w[2])))
    return 3;
  return 0;
}

std::size_t edge_at_end(std::string_view w) {
  const std::size_t n = w.size();
  if (n == 0) return 0;
  if (is_ascii_edge(w[n - 1])) return 1;
  if (n >= 3 && is_quote(static_cast<unsigned char>(w[n - 3]), static_cast<unsigned char>(w[n - 2]),
                         static_cast<unsigned char>(w[n - 1])))
    return 3;
  return 0;
}

// `word` without its edge punctuation at either end, as often as it occurs.
std::string_view core_of(std::string_view word) {
  while (const std::size_t n = edge_at_start(word)) word.remove_prefix(n);
  while (const std::size_t n = edge_at_end(word)) word.remove_suffix(n);
  return word;
}

constexpr std::size_t k_none = std::string_view::npos;

// Where the marks the rules look for stand in a word's core, found in one reading of it.
struct Marks {
  std::size_t first_dash = k_none;
  std::size_t first_slash = k_none;
  std::size_t first_backslash = k_none;
  std::size_t last_colon = k_none;
  std::size_t last_dot = k_none;
  bool underscore = false;
  bool double_slash = false;
  bool letters_only = true;  // ASCII letters and nothing else: no rule can take such a word
};

Marks marks_of(std::string_view core) {
  Marks m;
  for (std::size_t at = 0; at < core.size(); ++at) {
    if (!is_ascii_letter(core[at])) m.letters_only = false;
    switch (core[at]) {
      case '-':
        if (m.first_dash == k_none) m.first_dash = at;
        break;
      case '/':
        if (m.first_slash == k_none) m.first_slash = at;
        if (at > 0 && core[at - 1] == '/') m.double_slash = true;
        break;
      case '\\':
        if (m.first_backslash == k_none) m.first_backslash = at;
        break;
      case ':':
        m.last_colon = at;
        break;
      case '.':
        m.last_dot = at;
        break;
      case '_':
        m.underscore = true;
        break;
      default:
        break;
    }
  }
  return m;
}

bool is_ticket(std::string_view core) {
  if (core.size() < 2 || (core[0] != '#' && core[0] != 'q' && core[0] != 'Q')) return false;
  return std::all_of(core.begin() + 1, core.end(), is_ascii_digit);
}

bool is_project_key(std::string_view core, std::size_t dash) {
  if (dash == std::string_view::npos || dash < 1 || dash > 4 || dash + 1 >= core.size()) return false;
  if (!is_ascii_capital(core[0])) return false;
  if (!std::all_of(core.begin(), core.begin() + static_cast<std::ptrdiff_t>(dash),
                   [](char c) { return is_ascii_capital(c) || is_ascii_digit(c); }))
    return false;
  if (!is_ascii_digit(core[dash + 1])) return false;
  if (!std::all_of(core.begin() + static_cast<std::ptrdiff_t>(dash) + 1, core.end(),
                   [](char c) { return is_ascii_letter(c) || is_ascii_digit(c); }))
    return false;
  return dash <= 2 || core.size() - dash - 1 >= 2;
}

bool is_commit_hash(std::string_view core) {
  if (core.size() < 7 || core.size() > 40) return false;
  bool digit = false, letter = false;
  for (char c : core) {
    if (is_ascii_digit(c))
      digit = true;
    else if (is_hex_letter(c))
      letter = true;
    else
      return false;
  }
  return digit && letter;
}

constexpr std::array<std::string_view, 13> k_file_suffixes{".rs",   ".ts",  ".tsx",  ".mjs", ".md", ".json", ".jsonl",
                                                           ".html", ".css", ".toml", ".exe", ".sh", ".yml"};

char ascii_small(char c) { return is_ascii_capital(c) ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `text`, its ASCII capitals made small, is `small` (which has none).
bool same_ignoring_capitals(std::string_view text, std::string_view small) {
  return text.size() == small.size() &&
         std::equal(text.begin(), text.end(), small.begin(), [](char a, char b) { return ascii_small(a) == b; });
}

bool is_file_name(std::string_view core, const Marks& m) {
  // Every suffix is a full stop and letters, so only what follows the last full stop can be one.
  if (m.last_dot == k_none) return false;
  const std::string_view suffix = core.substr(m.last_dot);
  if (core.size() > 3 &&
      std::ranges::any_of(k_file_suffixes, [&](std::string_view s) { return same_ignoring_capitals(suffix, s); }))
    return true;
  return core.size() >= 3 && same_ignoring_capitals(suffix, ".js") &&
         (m.first_slash != k_none || m.underscore || is_ascii_small(core[0]));
}

bool is_path(std::string_view core, const Marks& m) {
  if (m.first_slash == k_none) return false;
  if (core.size() >= 4 && core[0] == 'h' && core[1] == 't' && core[2] == 't' && core[3] == 'p') return false;
  if (core.front() == '/' || core.back() == '/' || m.double_slash) return false;
  return m.last_dot != k_none || m.underscore;
}

// Calls `each` with the words of `text` split at white space, in order, until it answers true;
// answers whether it did.
template <class Each>
bool find_word(std::string_view text, Each each) {
  std::size_t start = std::string_view::npos;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = 1;
    bool white = false;
    if (const auto byte = static_cast<unsigned char>(text[at]); byte < 0x80) {
      white = byte == ' ' || (byte >= '\t' && byte <= '\r');
    } else {
      const text::Utf8Char c = text::decode_utf8_at(text, at);
      white = text::is_white_space(c.value);
      length = c.length;
    }
    if (white) {
      if (start != std::string_view::npos && each(text.substr(start, at - start))) return true;
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
    at += length;
  }
  return start != std::string_view::npos && each(text.substr(start));
}

// A line's details are few: room for them is made once.
void add_why(std::vector<std::string>& why, std::string_view detail) {
  if (why.capacity() == 0) why.reserve(8);
  why.emplace_back(detail);
}

void keep_why(std::vector<std::string>& why, std::string_view detail) {
  detail = text::trim_white_space(detail);
  if (!detail.empty()) add_why(why, detail);
}

// Takes out of `text` each part from an `open` mark to the next `close` mark after it whose inside
// `takes`, keeping that inside in `why`; the other parts stay. A mark with no partner after it
// stays, with everything after it.
template <class Takes>
std::string take_out_pairs(std::string_view text, char open_mark, char close_mark, std::vector<std::string>& why,
                           Takes takes) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  for (;;) {
    const std::size_t open = text.find(open_mark, at);
    const std::size_t close = open == std::string_view::npos ? open : text.find(close_mark, open + 1);
    if (close == std::string_view::npos) break;
    const std::string_view inside = text.substr(open + 1, close - open - 1);
    out.append(text.substr(at, open - at));
    if (takes(inside))
      keep_why(why, inside);
    else
      out.append(text.substr(open, close + 1 - open));
    at = close + 1;
  }
  out.append(text.substr(at));
  return out;
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 7> k_tidy_pairs{
    {{" ,", ","}, {" .", "."}, {" ;", ";"}, {" :", ":"}, {",,", ","}, {"..", "."}, {"()", ""}}};

// Which of the pairs the tidying replaces occur in `text`, one bit each in their order.
unsigned tidy_pairs_in(std::string_view text) {
  unsigned found = 0;
  for (std::size_t at = 1; at < text.size(); ++at) {
    const char a = text[at - 1], b = text[at];
    if (a == ' ') {
      if (b == ',') found |= 1u;
      if (b == '.') found |= 2u;
      if (b == ';') found |= 4u;
      if (b == ':') found |= 8u;
    } else if (a == ',' && b == ',') {
      found |= 16u;
    } else if (a == '.' && b == '.') {
      found |= 32u;
    } else if (a == '(' && b == ')') {
      found |= 64u;
    }
  }
  return found;
}

// Replaces, for as long as it occurs, each of the pairs above by what follows it, in turn. Every
// pair is two characters made one or none, so one reading that looks back at what it has kept
// reaches what repeating the search from the start would; the text is read again for the pairs
// still to come only after a replacement, which can make one.
void tidy_pairs(std::string& text) {
  unsigned found = tidy_pairs_in(text);
  for (std::size_t pair = 0; pair < k_tidy_pairs.size() && (found >> pair) != 0; ++pair) {
    if ((found & (1u << pair)) == 0) continue;
    const auto& [from, to] = k_tidy_pairs[pair];
    // What is kept never runs ahead of what is read, so it is written over the text itself.
    std::size_t kept = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
      text[kept++] = text[at];
      while (kept >= 2 && text[kept - 2] == from[0] && text[kept - 1] == from[1]) {
        kept -= 2;
        for (const char c : to) text[kept++] = c;
      }
    }
    text.resize(kept);
    found = tidy_pairs_in(text);
  }
}

// `word` without the commas, semicolons and full stops at either end.
std::string_view strip_list_marks(std::string_view word) {
  const auto mark = [](char c) { return c == ',' || c == ';' || c == '.'; };
  while (!word.empty() && mark(word.front())) word.remove_prefix(1);
  while (!word.empty() && mark(word.back())) word.remove_suffix(1);
  return word;
}

}  // namespace

bool is_technical_word(std::string_view word) {
  const std::string_view core = core_of(word);
  if (core.empty()) return false;
  if (core.front() == '`' || core.back() == '`') return true;
  const Marks m = marks_of(core);
  if (m.letters_only) return false;
  if (const std::size_t colon = m.last_colon;
      colon != k_none && colon != 0 && colon + 1 != core.size() && (m.first_slash == k_none || m.first_slash > colon) &&
      (m.first_backslash == k_none || m.first_backslash > colon) && is_technical_word(core.substr(colon + 1)))
    return true;
  if (is_ticket(core) || is_project_key(core, m.first_dash) || is_commit_hash(core)) return true;
  if (m.first_backslash != k_none) return true;
  if (core.size() >= 3 && core[1] == ':' && is_ascii_letter(core[0])) return true;
  if (is_file_name(core, m)) return true;
  return is_path(core, m);
}

WordsAndWhy words_and_why(std::string_view text) {
  WordsAndWhy out;
  // Most texts hold no code span and no parentheses; they are then read where they are.
  std::string spans_out, parens_out;
  std::string_view rest = text;
  if (rest.find('`') != std::string_view::npos) {
    spans_out = take_out_pairs(rest, '`', '`', out.why, [](std::string_view) { return true; });
    rest = spans_out;
  }
  if (rest.find('(') != std::string_view::npos) {
    parens_out = take_out_pairs(rest, '(', ')', out.why,
                                [](std::string_view inside) { return find_word(inside, is_technical_word); });
    rest = parens_out;
  }
  const bool full_stop = text::trim_white_space_end(rest).ends_with('.');

  std::string words;
  words.reserve(rest.size());
  find_word(rest, [&](std::string_view word) {
    if (is_technical_word(word)) {
      add_why(out.why, strip_list_marks(word));
    } else {
      if (!words.empty()) words.push_back(' ');
      words.append(word);
    }
    return false;
  });
  tidy_pairs(words);

  std::string_view tidy = text::trim_white_space(words);
  for (;;) {
    if (tidy.ends_with("\u2014"))
      tidy.remove_suffix(3);
    else if (!tidy.empty() && (tidy.back() == ',' || tidy.back() == '-' || tidy.back() == ':' || tidy.back() == ';'))
      tidy.remove_suffix(1);
    else
      break;
  }
  tidy = text::trim_white_space(tidy);
  // The sentence is what is left of `words`, which is cut down to it rather than copied.
  const std::size_t from = static_cast<std::size_t>(tidy.data() - words.data()), length = tidy.size();
  words.resize(from + length);
  words.erase(0, from);
  out.words = std::move(words);
  if (full_stop && !out.words.empty() && !out.words.ends_with('.') && !out.words.ends_with('!') &&
      !out.words.ends_with('?'))
    out.words.push_back('.');
  return out;
}

}  // namespace morvik::ide
