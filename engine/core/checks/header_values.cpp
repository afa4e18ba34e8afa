#include "engine/core/checks/header_values.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <set>

#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "engine/core/js/js_text.hpp"
#include "engine/core/js/text_patterns.hpp"
#include "engine/core/ledger/unicode.hpp"

namespace morvik::engine {
namespace {

constexpr std::array<std::string_view, 6> k_layers{"L0", "L1", "L2", "L3", "L4", "Projection"};
constexpr std::array<std::string_view, 9> k_standings{"Research Candidate", "Ratified",  "Amended-through",
                                                      "In force",           "Contested", "Superseded",
                                                      "Withdrawn",          "Retired",   "Historical"};

std::string upper(std::string_view text) {
  if (ledger::is_ascii(text)) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
  }
  return ledger::to_utf8(ledger::to_upper(ledger::to_text(text)));
}

}  // namespace

namespace {

// `text` (ASCII) as normalise_label gives it, appended to `out`.
void append_ascii_label(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  bool pending_space = false;
  for (const char c : text) {
    if (c == ' ' || c == '\t') {
      pending_space = out.size() > start;
      continue;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    out += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
}

}  // namespace

std::string normalise_label(std::string_view text) {
  std::string out;
  if (ledger::is_ascii(text)) {
    append_ascii_label(out, text);
    return out;
  }
  bool pending_space = false;
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    out += c;
  }
  return upper(out);
}

std::string plain_header_value(std::string_view text) {
  // Without a "<" no comment begins and without a "*" none is removed: most values are only trimmed.
  if (text.find_first_of("<*") == std::string_view::npos) return std::string(js_trim(text));
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text.substr(i).starts_with("<!--")) {
      const std::size_t close = text.find("-->", i + 4);
      if (close != std::string_view::npos) {
        i = close + 3;
        continue;
      }
    }
    if (text[i] != '*') out += text[i];
    ++i;
  }
  return std::string(js_trim(out));
}

namespace {

bool has_letter(std::string_view text) {
  for (char32_t c : text::utf8_to_utf32(text))
    if ((c < 0x80 && std::isalpha(static_cast<int>(c))) || (c >= 0xAA && text::is_alphabetic(c))) return true;
  return false;
}

}  // namespace

HeaderReading classify_header_values(std::vector<std::string> values, const HeaderRecogniser& recognise) {
  HeaderReading r;
  if (values.empty()) return r;
  std::set<std::string> labels;
  std::optional<std::string> first_name;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto name = recognise(values[i]);
    if (i == 0) first_name = name;
    if (!name && std::find(r.unrecognised.begin(), r.unrecognised.end(), values[i]) == r.unrecognised.end())
      r.unrecognised.push_back(values[i]);
    if (values.size() > 1) labels.insert(name ? *name : "?" + upper(js_trim(values[i])));
  }
  if (labels.size() <= 1 && first_name) {
    r.name = first_name;
    r.unrecognised.clear();
    r.state = values.size() == 1 ? HeaderState::valid : HeaderState::duplicate_identical;
  } else if (labels.size() <= 1) {
    r.state = has_letter(values.front()) ? HeaderState::unknown : HeaderState::malformed;
  } else {
    r.state = HeaderState::conflicting;
  }
  r.values = std::move(values);
  return r;
}

namespace {

template <std::size_t N>
HeaderRecogniser vocabulary(const std::array<std::string_view, N>& words, bool leading_token) {
  std::array<std::string, N> keys;  // each word upper-cased, once
  for (std::size_t i = 0; i < N; ++i) keys[i] = upper(words[i]);
  return [&words, keys = std::move(keys), leading_token](std::string_view value) -> std::optional<std::string> {
    std::string_view v = js_trim(value);
    if (leading_token) {
      std::size_t end = 0;
      if (!v.empty() && std::isalpha(static_cast<unsigned char>(v[0])))
        while (end < v.size() && std::isalnum(static_cast<unsigned char>(v[end]))) ++end;
      v = v.substr(0, end);
    }
    const auto upper_ascii = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    const bool ascii = ledger::is_ascii(v);  // else upper-cased whole, as characters beyond ASCII may fold into it
    const std::string key = ascii ? std::string() : upper(v);
    for (std::size_t i = 0; i < N; ++i) {
      const bool same = ascii ? std::ranges::equal(v, keys[i], {}, upper_ascii) : keys[i] == key;
      if (same) return std::string(words[i]);
    }
    return std::nullopt;
  };
}

}  // namespace

std::optional<std::string> parse_layer(std::string_view text) {
  static const HeaderRecogniser whole = vocabulary(k_layers, false);
  return whole(text);
}

const HeaderRecogniser& layer_recogniser() {
  static const HeaderRecogniser r = vocabulary(k_layers, true);
  return r;
}

namespace {

// The canonical standing a token names: the token and each name folded alike, the first equal one.
std::optional<std::string> standing_name(std::string_view token) {
  const std::string key = normalise_label(js_trim(token));
  for (std::string_view name : k_standings)
    if (normalise_label(name) == key) return std::string(name);
  return std::nullopt;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The standing a value begins with: a standing name's words in any case, apart by spaces or tabs,
// not run on into a letter or digit; else the value's leading ASCII word, not run on into a digit or
// "_", when it is a name.
std::optional<std::string> recognise_standing(std::string_view value) {
  const std::string_view v = js_trim(value);
  for (const StandingMatcher& matcher : standing_matchers()) {
    const auto match = matcher.pattern->search(v);
    if (!match || match->begin != 0) continue;
    if (match->end < v.size() && text::is_alphanumeric(text::decode_utf8_at(v, match->end).value)) continue;
    return standing_name(v.substr(0, match->end));
  }
  std::size_t end = 0;
  while (end < v.size() && is_ascii_letter(v[end])) ++end;
  if (end == 0 || (end < v.size() && ((v[end] >= '0' && v[end] <= '9') || v[end] == '_'))) return std::nullopt;
  return standing_name(v.substr(0, end));
}

}  // namespace

const HeaderRecogniser& standing_recogniser() {
  static const HeaderRecogniser r = &recognise_standing;
  return r;
}

bool holds_comment_closer(std::string_view text) {
  // A ">" is rarer in prose than a "-", so the search goes from one to the next.
  const char* const data = text.data();
  for (std::size_t at = 2; at < text.size();) {
    const void* found = std::memchr(data + at, '>', text.size() - at);
    if (found == nullptr) return false;
    const auto k = static_cast<std::size_t>(static_cast<const char*>(found) - data);
    if (data[k - 1] == '-' && data[k - 2] == '-') return true;
    at = k + 1;
  }
  return false;
}

std::vector<std::string_view> split_text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  if (!text.empty() && std::memchr(text.data(), '\r', text.size()) == nullptr) {
    // Without a carriage return only a line feed ends a line: one search a line.
    const char* const data = text.data();
    const char* const end = data + text.size();
    lines.reserve(text.size() / 32 + 1);
    for (const char* start = data;;) {
      const auto* lf = static_cast<const char*>(std::memchr(start, '\n', static_cast<std::size_t>(end - start)));
      if (lf == nullptr) {
        lines.emplace_back(start, static_cast<std::size_t>(end - start));
        return lines;
      }
      lines.emplace_back(start, static_cast<std::size_t>(lf - start));
      start = lf + 1;
    }
  }
  ledger::for_each_line(text,
                        [&](std::size_t start, std::size_t end) { lines.push_back(text.substr(start, end - start)); });
  return lines;
}

namespace {

// The text of the HTML comment that closes `line`, or nothing.
std::optional<std::string_view> trailing_comment_text(std::string_view line) {
  const std::string_view trimmed = js_trim_end(line);
  if (!trimmed.ends_with("-->")) return std::nullopt;
  const std::size_t open = trimmed.rfind("<!--");
  if (open == std::string_view::npos || open + 4 > trimmed.size() - 3) return std::nullopt;
  return trimmed.substr(open + 4, trimmed.size() - 3 - (open + 4));
}

std::size_t leading_blanks(std::string_view line) {
  std::size_t n = 0;
  for (char c : line) {
    if (c == ' ')
      ++n;
    else if (c == '\t')
      n += 4 - n % 4;
    else
      break;
  }
  return n;
}

}  // namespace

namespace {

// A list item's first line: a bullet ("-", "*", "+") or an ordinal ("1." or "1)") and a blank.
bool is_list_item(std::string_view lead) {
  if (lead.size() >= 2 && (lead[0] == '-' || lead[0] == '*' || lead[0] == '+') && (lead[1] == ' ' || lead[1] == '\t'))
    return true;
  std::size_t k = 0;
  while (k < lead.size() && k < 9 && lead[k] >= '0' && lead[k] <= '9') ++k;
  return k > 0 && k + 1 < lead.size() && (lead[k] == '.' || lead[k] == ')') &&
         (lead[k + 1] == ' ' || lead[k + 1] == '\t');
}

}  // namespace

GuardMarkers read_guard_markers(std::span<const std::string_view> lines, std::string_view family) {
  // A marker, and a malformed one, is the comment that closes a line: most documents hold none. A
  // line whose last byte is neither ">" nor white space (which only beyond ASCII needs decoding)
  // closes with none.
  const auto closes_with_comment = [](std::string_view line) {
    if (line.empty()) return false;
    const auto last = static_cast<unsigned char>(line.back());
    if (last == '>') return line.ends_with("-->");
    if (last < 0x80 && !is_js_whitespace(last)) return false;
    return js_trim_end(line).ends_with("-->");
  };
  if (std::ranges::none_of(lines, closes_with_comment)) return {};
  const std::string prefix = std::string(family) + ":";
  const std::string token = prefix + "allow-line";
  const std::string file_token = family == "no-versioning" ? prefix + "allow" : "";
  const std::string declared = (file_token.empty() ? "" : file_token + " (file), ") + token + " (line)";
  GuardMarkers out;
  std::string fence;        // the open code fence's characters, when in a fenced block
  bool html_block = false;  // inside raw HTML, which runs to the next blank line
  bool paragraph = false;   // the line before continues a paragraph, so indentation is not code
  bool list_open = false;   // a list item began and no unindented line has ended it
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const std::string_view lead = js_trim_start(line);
    const bool blank = lead.empty();
    const std::size_t indent = leading_blanks(line);
    bool region = false;  // code, raw HTML or a block quote: a marker there exempts nothing
    if (!fence.empty()) {
      region = true;
      const std::size_t run = std::min(lead.find_first_not_of(fence.front()), lead.size());
      if (indent < 4 && run >= fence.size() && js_trim(lead.substr(run)).empty()) fence.clear();
    } else if (html_block) {
      region = true;
      if (blank) html_block = false;
    } else if (indent >= 4 && !paragraph && !blank) {
      region = true;
    } else if (indent < 4 && (lead.starts_with("```") || lead.starts_with("~~~"))) {
      region = true;
      fence = std::string(lead.substr(0, lead.find_first_not_of(lead.front())));
    } else if (indent < 4 && lead.starts_with(">")) {
      region = true;
    } else if (indent < 4 && lead.size() > 1 && lead.front() == '<' && !lead.starts_with("<!--") &&
               (std::isalpha(static_cast<unsigned char>(lead[1])) || lead[1] == '/' || lead[1] == '!')) {
      // Raw HTML. A comment is not: a marker may stand on a line of its own.
      region = true;
      html_block = true;
    }
    paragraph = !blank && !region;
    const bool item = indent < 4 && is_list_item(lead);
    if (item) list_open = true;
    if (!blank && indent == 0 && !item) list_open = false;
    const bool in_list = item || (list_open && indent > 0);
    if (region) continue;
    const auto comment = trailing_comment_text(line);
    if (!comment) continue;
    const std::string_view body = js_trim(*comment);
    std::size_t end = 0;
    while (end < body.size() && !(static_cast<unsigned char>(body[end]) < 0x80 && is_js_whitespace(body[end]))) ++end;
    const std::string_view word = body.substr(0, end);
    if (!word.starts_with(prefix)) continue;
    const bool is_file = !file_token.empty() && word == file_token;
    if (word != token && !is_file) {
      out.malformed.push_back({std::string(word),
                               "\"" + std::string(word) + "\" is not a declared " + std::string(family) +
                                   " marker \u2014 declared: " + declared,
                               i + 1});
      continue;
    }
    std::string_view rest = body.substr(end);
    while (!rest.empty()) {
      if (rest.front() == ' ' || rest.front() == '\t' || rest.front() == '-' || rest.front() == ':') {
        rest.remove_prefix(1);
      } else if (rest.starts_with("\u2013") || rest.starts_with("\u2014")) {
        rest.remove_prefix(3);
      } else if (const std::string_view t = js_trim_start(rest); t.size() != rest.size()) {
        rest = t;
      } else {
        break;
      }
    }
    rest = js_trim(rest);
    GuardMarker marker{std::string(word), rest.empty() ? std::nullopt : std::optional(std::string(rest)), i + 1};
    if (!is_file) {
      out.lines.try_emplace(i + 1, std::move(marker));
    } else if (indent < 4 && lead.starts_with("<!--") && !in_list) {
      if (!out.file) out.file = std::move(marker);
    } else {
      out.malformed.push_back({std::string(word),
                               "a file-scope marker must be a whole-line comment at the document's top level \u2014 "
                               "turning a guard off for an entire document is not something a trailing note should do",
                               i + 1});
    }
  }
  return out;
}

std::set<std::size_t> suppressed_lines(std::span<const std::string_view> lines, std::string_view guard) {
  std::set<std::size_t> out;
  for (const auto& [line, _] : read_guard_markers(lines, guard).lines) out.insert(line);
  return out;
}

namespace {

// The labels a reading looks for (given normalised), with what tells most names apart from them
// at their first byte: a name's first byte that is neither a space nor a tab folds to the first
// byte of its normalised text when it is ASCII.
struct LabelSet {
  std::span<const std::string_view> labels;
  std::size_t longest = 0;
  std::array<bool, 256> may_start{};
  // The first bytes of a line that may begin a declaration of one: those a name may begin with,
  // the white space and "*" before a name, and the colon itself.
  std::array<bool, 256> may_lead{};

  explicit LabelSet(std::span<const std::string_view> wanted) : labels(wanted) {
    for (std::size_t c = 0x80; c < 0x100; ++c) may_start[c] = true;
    for (const std::string_view label : labels) {
      longest = std::max(longest, label.size());
      if (label.empty()) continue;
      const auto c = static_cast<unsigned char>(label.front());
      may_start[c] = true;
      if (c >= 'A' && c <= 'Z') may_start[c - 'A' + 'a'] = true;
    }
    may_lead = may_start;
    for (const unsigned char c : {'*', ':', ' ', '\t', '\n', '\v', '\f', '\r'}) may_lead[c] = true;
  }
};

// Each of `set`'s labels that `name` is, as normalise_label folds it. An ASCII name is folded on
// the stack; it cannot be a label once it runs longer than the longest, as no character folds to
// nothing.
template <class Each>
void for_each_label_of(std::string_view name, const LabelSet& set, Each&& each) {
  const auto slow = [&] {
    const std::string folded = normalise_label(name);
    for (std::size_t k = 0; k < set.labels.size(); ++k)
      if (folded == set.labels[k]) each(k);
  };
  constexpr std::size_t k_room = 64;
  if (set.longest > k_room) return slow();
  const std::size_t first = name.find_first_not_of(" \t");
  if (first != std::string_view::npos && !set.may_start[static_cast<unsigned char>(name[first])]) return;
  char key[k_room];
  std::size_t size = 0;
  bool pending_space = false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (static_cast<unsigned char>(c) >= 0x80) return slow();
    if (c == ' ' || c == '\t') {
      pending_space = size > 0;
      continue;
    }
    if (size + (pending_space ? 2 : 1) > set.longest) {
      // Too long for any label, unless a byte beyond ASCII further on folds it as it is.
      if (!ledger::is_ascii(name.substr(i + 1))) return slow();
      return;
    }
    if (pending_space) key[size++] = ' ';
    pending_space = false;
    key[size++] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  const std::string_view folded(key, size);
  for (std::size_t k = 0; k < set.labels.size(); ++k)
    if (folded == set.labels[k]) each(k);
}

// The declaration one line (holding a ":") makes, its value added to the lists of the labels it
// names.
void read_declaration(std::string_view line, const LabelSet& labels, std::vector<std::vector<std::string>>& values) {
  // A line that begins with ASCII other than white space has nothing to trim.
  const auto lead = static_cast<unsigned char>(line.front());
  std::string_view rest = lead < 0x80 && lead != ' ' && (lead < '\t' || lead > '\r') ? line : js_trim_start(line);
  const bool bold = rest.starts_with("**");
  if (bold) rest.remove_prefix(2);
  const std::size_t colon = rest.find(':');
  std::string_view name = rest.substr(0, colon);
  std::string_view value = rest.substr(colon + 1);
  if (bold) {
    if (name.ends_with("**")) {
      name.remove_suffix(2);
    } else if (value.starts_with("**")) {
      value.remove_prefix(2);
    } else {
      return;
    }
  }
  for_each_label_of(name, labels, [&](std::size_t k) { values[k].push_back(plain_header_value(value)); });
}

}  // namespace

std::vector<std::vector<std::string>> read_header_fields(std::span<const std::string_view> lines,
                                                         std::span<const std::string_view> labels,
                                                         std::string_view guard) {
  std::vector<std::vector<std::string>> values(labels.size());
  const std::set<std::size_t> suppressed = suppressed_lines(lines, guard);
  const LabelSet set(labels);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (line.find(':') == std::string_view::npos || suppressed.contains(i + 1)) continue;
    read_declaration(line, set, values);
  }
  return values;
}

std::vector<std::vector<std::string>> read_text_header_fields(std::string_view text,
                                                              std::span<const std::string_view> labels,
                                                              std::string_view guard) {
  // Only a line closed by an HTML comment can carry a marker that withholds it: a text with one
  // anywhere is read with its markers.
  if (holds_comment_closer(text)) return read_header_fields(split_text_lines(text), labels, guard);
  // Otherwise each line is looked at once: only one that holds a ":" can declare, and one that
  // begins with an ASCII byte no label begins with, other than white space, a "*" or the colon
  // itself, names no label (its name begins with that byte).
  std::vector<std::vector<std::string>> values(labels.size());
  const LabelSet set(labels);
  const char* const data = text.data();
  const std::size_t size = text.size();
  // Without a carriage return in the text a line ends only at a line feed, which memchr finds
  // without looking at each byte.
  const bool has_cr = std::memchr(data, '\r', size) != nullptr;
  for (std::size_t start = 0; start < size;) {
    std::size_t end = start;
    if (!has_cr) {
      const void* after = std::memchr(data + start, '\n', size - start);
      end = after ? static_cast<std::size_t>(static_cast<const char*>(after) - data) : size;
    } else {
      while (end < size && data[end] != '\n' && data[end] != '\r') ++end;
    }
    if (set.may_lead[static_cast<unsigned char>(data[start])] && std::memchr(data + start, ':', end - start) != nullptr)
      read_declaration(text.substr(start, end - start), set, values);
    start = end + 1;
  }
  return values;
}

HeaderReading read_layer_field(std::span<const std::string_view> lines, std::string_view guard) {
  static constexpr std::array<std::string_view, 1> k_label{"LAYER"};
  return classify_header_values(std::move(read_header_fields(lines, k_label, guard)[0]), layer_recogniser());
}

}  // namespace morvik::engine
