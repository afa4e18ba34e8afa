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

constexpr std::array<std::string_view, 18> k_edge_punctuation{
    "(", ")", "[", "]", "{", "}", ",", ";", ":", ".", "!", "?", "\"", "'", "\u201C", "\u201D", "\u2018", "\u2019"};

constexpr std::array<std::string_view, 13> k_file_suffixes{".rs",   ".ts",  ".tsx",  ".mjs", ".md", ".json", ".jsonl",
                                                           ".html", ".css", ".toml", ".exe", ".sh", ".yml"};

// `word` without its edge punctuation at either end, as often as it occurs.
std::string_view core_of(std::string_view word) {
  const auto edge_at_start = [&](std::string_view w) -> std::size_t {
    for (std::string_view p : k_edge_punctuation)
      if (w.starts_with(p)) return p.size();
    return std::size_t{0};
  };
  const auto edge_at_end = [&](std::string_view w) -> std::size_t {
    for (std::string_view p : k_edge_punctuation)
      if (w.ends_with(p)) return p.size();
    return std::size_t{0};
  };
  while (const std::size_t n = edge_at_start(word)) word.remove_prefix(n);
  while (const std::size_t n = edge_at_end(word)) word.remove_suffix(n);
  return word;
}

bool is_ticket(std::string_view core) {
  if (core.size() < 2 || (core[0] != '#' && core[0] != 'q' && core[0] != 'Q')) return false;
  return std::all_of(core.begin() + 1, core.end(), is_ascii_digit);
}

bool is_project_key(std::string_view core) {
  const std::size_t dash = core.find('-');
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

bool is_file_name(std::string_view core) {
  std::string lower(core);
  std::ranges::transform(lower, lower.begin(), [](char c) { return is_ascii_capital(c) ? char(c - 'A' + 'a') : c; });
  if (lower.size() > 3 && std::ranges::any_of(k_file_suffixes, [&](std::string_view s) { return lower.ends_with(s); }))
    return true;
  return lower.size() >= 3 && lower.ends_with(".js") &&
         (core.find('/') != std::string_view::npos || core.find('_') != std::string_view::npos ||
          is_ascii_small(core[0]));
}

bool is_path(std::string_view core) {
  if (core.find('/') == std::string_view::npos || core.starts_with("http")) return false;
  if (core.front() == '/' || core.back() == '/' || core.find("//") != std::string_view::npos) return false;
  return core.find('.') != std::string_view::npos || core.find('_') != std::string_view::npos;
}

// The words of `text` split at white space, in order.
std::vector<std::string_view> split_at_white_space(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = std::string_view::npos;
  for (std::size_t at = 0; at < text.size();) {
    const text::Utf8Char c = text::decode_utf8_at(text, at);
    if (text::is_white_space(c.value)) {
      if (start != std::string_view::npos) words.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
    at += c.length;
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

void keep_why(std::vector<std::string>& why, std::string_view detail) {
  detail = text::trim_white_space(detail);
  if (!detail.empty()) why.emplace_back(detail);
}

// Takes out of `text` each part from an `open` mark to the next `close` mark after it whose inside
// `takes`, keeping that inside in `why`; the other parts stay. A mark with no partner after it
// stays, with everything after it.
template <class Takes>
std::string take_out_pairs(std::string_view text, char open_mark, char close_mark, std::vector<std::string>& why,
                           Takes takes) {
  std::string out;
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

void replace_while_found(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from))
    text.replace(at, from.size(), to);
}

std::string_view strip_ends(std::string_view word, std::string_view chars) {
  while (!word.empty() && chars.find(word.front()) != std::string_view::npos) word.remove_prefix(1);
  while (!word.empty() && chars.find(word.back()) != std::string_view::npos) word.remove_suffix(1);
  return word;
}

}  // namespace

bool is_technical_word(std::string_view word) {
  const std::string_view core = core_of(word);
  if (core.empty()) return false;
  if (core.front() == '`' || core.back() == '`') return true;
  if (const std::size_t colon = core.rfind(':');
      colon != std::string_view::npos && colon != 0 && colon + 1 != core.size() &&
      core.substr(0, colon).find_first_of("/\\") == std::string_view::npos && is_technical_word(core.substr(colon + 1)))
    return true;
  if (is_ticket(core) || is_project_key(core) || is_commit_hash(core)) return true;
  if (core.find('\\') != std::string_view::npos) return true;
  if (core.size() >= 3 && core[1] == ':' && is_ascii_letter(core[0])) return true;
  if (is_file_name(core)) return true;
  return is_path(core);
}

WordsAndWhy words_and_why(std::string_view text) {
  WordsAndWhy out;
  const std::string spans_out = take_out_pairs(text, '`', '`', out.why, [](std::string_view) { return true; });
  const std::string rest = take_out_pairs(spans_out, '(', ')', out.why, [](std::string_view inside) {
    return std::ranges::any_of(split_at_white_space(inside), is_technical_word);
  });
  const bool full_stop = text::trim_white_space_end(rest).ends_with('.');

  std::string words;
  for (std::string_view word : split_at_white_space(rest)) {
    if (is_technical_word(word)) {
      out.why.emplace_back(strip_ends(word, ",;."));
      continue;
    }
    if (!words.empty()) words.push_back(' ');
    words.append(word);
  }
  for (auto [from, to] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
           {" ,", ","}, {" .", "."}, {" ;", ";"}, {" :", ":"}, {",,", ","}, {"..", "."}, {"()", ""}})
    replace_while_found(words, from, to);

  std::string_view tidy = text::trim_white_space(words);
  for (;;) {
    if (tidy.ends_with("\u2014"))
      tidy.remove_suffix(3);
    else if (!tidy.empty() && std::string_view(",-:;").find(tidy.back()) != std::string_view::npos)
      tidy.remove_suffix(1);
    else
      break;
  }
  out.words = std::string(text::trim_white_space(tidy));
  if (full_stop && !out.words.empty() && !out.words.ends_with('.') && !out.words.ends_with('!') &&
      !out.words.ends_with('?'))
    out.words.push_back('.');
  return out;
}

}  // namespace morvik::ide
