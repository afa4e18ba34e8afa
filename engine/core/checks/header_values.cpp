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
#include "engine/core/ledger/scan.hpp"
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

// The block scan of `lines` joined by line feeds, into `joined`, which the scan views: lines that
// are not UTF-8 are read as their characters are.
ledger::BlockScan scan_joined_lines(std::span<const std::string_view> lines, std::string& joined) {
  joined.clear();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += lines[i];
  }
  if (!text::is_valid_utf8(joined)) {
    joined.clear();
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) joined += '\n';
      joined += ledger::to_utf8(ledger::to_text(lines[i]));
    }
  }
  std::vector<ledger::LedgerLine> scanned;
  scanned.reserve(lines.size());
  for (std::size_t start = 0; scanned.size() < lines.size();) {
    const auto* lf = static_cast<const char*>(std::memchr(joined.data() + start, '\n', joined.size() - start));
    const std::size_t end = lf ? static_cast<std::size_t>(lf - joined.data()) : joined.size();
    scanned.push_back({std::string_view(joined).substr(start, end - start), start, end});
    start = end + 1;
  }
  return ledger::scan_blocks(std::move(scanned), ledger::HonourInert::yes);
}

std::string_view region_of(const ledger::BlockScan& scan, std::size_t i) {
  const ledger::InertCause* inert = i < scan.blocks.size() ? scan.inert(scan.blocks[i]) : nullptr;
  return inert ? std::string_view(inert->kind) : std::string_view();
}

std::string_view containers_of(const ledger::BlockScan& scan, std::size_t i) {
  return i < scan.blocks.size() ? scan.containers(scan.blocks[i]) : std::string_view();
}

// The inside of the HTML comment that closes `line`: the first "<!--" whose first "-->" after it
// is followed by nothing but spaces and tabs.
std::optional<std::string_view> trailing_comment_text(std::string_view line) {
  for (std::size_t open = line.find("<!--"); open != std::string_view::npos; open = line.find("<!--", open + 1)) {
    const std::size_t close = line.find("-->", open + 4);
    if (close == std::string_view::npos) return std::nullopt;
    if (line.find_first_not_of(" \t", close + 3) == std::string_view::npos)
      return line.substr(open + 4, close - open - 4);
  }
  return std::nullopt;
}

// Whether a line ends with "-->" and then nothing but spaces and tabs, as a line a comment closes
// does.
bool closes_with_comment(std::string_view line) {
  const std::size_t last = line.find_last_not_of(" \t");
  return last != std::string_view::npos && line.substr(0, last + 1).ends_with("-->");
}

// The length of the JavaScript white-space character at byte `at`, else 0.
std::size_t js_space_length(std::string_view text, std::size_t at) {
  if (at >= text.size()) return 0;
  const auto c = static_cast<unsigned char>(text[at]);
  if (c < 0x80) return is_js_whitespace(c) ? 1 : 0;
  const ScanStep step = split_js_whitespace_step(text, at);
  return step.kind == ScanStepKind::match ? step.end - step.begin : 0;
}

// The markers of `family` in `lines`, whatever the family; "no-versioning" also has a file marker.
GuardMarkers read_family_markers(std::span<const std::string_view> lines, std::string_view family) {
  if (std::ranges::none_of(lines, closes_with_comment)) return {};
  const std::string prefix = std::string(family) + ":";
  const std::string token = prefix + "allow-line";
  const std::string file_token = family == "no-versioning" ? prefix + "allow" : "";
  const std::string declared = (file_token.empty() ? "" : file_token + " (file), ") + token + " (line)";
  std::vector<std::string_view> copied(lines.begin(), lines.end());
  if (!copied.empty() && copied.front().starts_with("\xEF\xBB\xBF")) copied.front().remove_prefix(3);
  std::string joined;
  const ledger::BlockScan scan = scan_joined_lines(copied, joined);
  GuardMarkers out;
  for (std::size_t i = 0; i < copied.size(); ++i) {
    const std::string_view line = copied[i];
    const auto comment = trailing_comment_text(line);
    if (!comment) continue;
    // A fence or an indented block is an example, an HTML block is content, a block quote is
    // someone else's words.
    const std::string_view region = region_of(scan, i);
    const std::string_view containers = containers_of(scan, i);
    if (region == "fenced-code" || region == "indented-code" || region == "html-block" ||
        containers.find("quote") != std::string_view::npos)
      continue;
    const std::string_view body = js_trim(*comment);
    std::size_t end = 0;
    for (ScanStep step = split_js_whitespace_step(body, 0); step.kind == ScanStepKind::reject;
         step = split_js_whitespace_step(body, end))
      end = step.end;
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
    for (;;) {
      if (const std::size_t n = js_space_length(rest, 0)) {
        rest.remove_prefix(n);
      } else if (rest.starts_with("-") || rest.starts_with(":")) {
        rest.remove_prefix(1);
      } else if (rest.starts_with("\u2013") || rest.starts_with("\u2014")) {
        rest.remove_prefix(3);
      } else {
        break;
      }
    }
    rest = js_trim(rest);
    GuardMarker marker{std::string(word), rest.empty() ? std::nullopt : std::optional(std::string(rest)), i + 1};
    if (!is_file) {
      out.lines.try_emplace(i + 1, std::move(marker));
    } else if (containers.empty() &&
               line.substr(std::min(line.find_first_not_of(" \t"), line.size())).starts_with("<!--")) {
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

}  // namespace

GuardMarkers read_guard_markers(std::span<const std::string_view> lines, std::string_view family) {
  if (family != "no-versioning" && family != "refs" && family != "derivation") return {};
  return read_family_markers(lines, family);
}

std::set<std::size_t> suppressed_lines(std::span<const std::string_view> lines, std::string_view guard) {
  std::set<std::size_t> out;
  if (guard.empty()) return out;
  for (const auto& [line, _] : read_family_markers(lines, guard).lines) out.insert(line);
  return out;
}

namespace {

// A declaration is read only in a document's first lines.
constexpr std::size_t k_header_window = 40;

std::size_t after_js_space(std::string_view text, std::size_t at) {
  while (const std::size_t n = js_space_length(text, at)) at += n;
  return at;
}

std::size_t stars_at(std::string_view text, std::size_t at) {
  std::size_t n = 0;
  while (at + n < text.size() && text[at + n] == '*') ++n;
  return n;
}

// Where the ASCII `label` ends when it stands at byte `at`, matched as a caseless pattern matches
// it: a letter in either case, or the long s (U+017F) and the Kelvin sign (U+212A), which fold to
// "s" and "k"; any other character as itself.
std::optional<std::size_t> label_at(std::string_view text, std::size_t at, std::string_view label) {
  for (const char l : label) {
    if (at >= text.size()) return std::nullopt;
    const char lower = l >= 'A' && l <= 'Z' ? static_cast<char>(l - 'A' + 'a') : l;
    const char c = text[at];
    if (lower >= 'a' && lower <= 'z') {
      if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == lower) {
        ++at;
      } else if (lower == 's' && text.substr(at).starts_with("\u017F")) {
        at += 2;
      } else if (lower == 'k' && text.substr(at).starts_with("\u212A")) {
        at += 3;
      } else {
        return std::nullopt;
      }
    } else if (c == l) {
      ++at;
    } else {
      return std::nullopt;
    }
  }
  return at;
}

// Where a declaration of `label` that begins at byte `at` ends: one or two asterisks, the label,
// one or two asterisks and the colon; one or two asterisks, the label, the colon and one or two
// asterisks; or the bare label and the colon. White space may stand before the colon, which is the
// ASCII one only.
std::optional<std::size_t> declaration_at(std::string_view text, std::size_t at, std::string_view label) {
  const auto colon_at = [&](std::size_t from) -> std::optional<std::size_t> {
    const std::size_t colon = after_js_space(text, from);
    if (colon < text.size() && text[colon] == ':') return colon + 1;
    return std::nullopt;
  };
  const std::size_t open = stars_at(text, at);
  if (open > 2) return std::nullopt;
  const auto end = label_at(text, at + open, label);
  if (!end) return std::nullopt;
  if (open == 0) return colon_at(*end);
  const std::size_t close = stars_at(text, *end);
  if (close == 1 || close == 2) return colon_at(*end + close);
  if (close != 0) return std::nullopt;
  const auto colon = colon_at(*end);
  if (!colon) return std::nullopt;
  const std::size_t after = stars_at(text, *colon);
  if (after == 0) return std::nullopt;
  return *colon + std::min<std::size_t>(after, 2);
}

// The value a line's text outside its comments declares: at most three spaces, the declaration,
// then the rest past any white space.
std::optional<std::string_view> bare_declaration(std::string_view segment, std::string_view label) {
  std::size_t at = 0;
  while (at < segment.size() && segment[at] == ' ') ++at;
  if (at > 3) return std::nullopt;
  const auto end = declaration_at(segment, at, label);
  if (!end) return std::nullopt;
  return segment.substr(after_js_space(segment, *end));
}

// The value an HTML comment (from its "<!--" to its "-->" or "--!>") declares: the declaration
// past white space, then the rest of the comment.
std::optional<std::string_view> comment_declaration(std::string_view comment, std::string_view label) {
  const std::size_t closer = comment.ends_with("--!>") ? 4 : 3;
  const std::string_view inner = comment.substr(4, comment.size() - 4 - closer);
  const auto end = declaration_at(inner, after_js_space(inner, 0), label);
  if (!end) return std::nullopt;
  return inner.substr(*end);
}

// Where the comment that opens at `open` ends: past the first "-->" or "--!>" after its "<!--".
std::optional<std::size_t> comment_end(std::string_view line, std::size_t open) {
  for (std::size_t at = line.find("--", open + 4); at != std::string_view::npos; at = line.find("--", at + 1)) {
    if (at + 2 < line.size() && line[at + 2] == '>') return at + 3;
    if (at + 3 < line.size() && line[at + 2] == '!' && line[at + 3] == '>') return at + 4;
  }
  return std::nullopt;
}

// A segment after a comment loses its leading separators: white space, ",", ";", "|", dashes.
std::string_view without_separators(std::string_view segment) {
  for (std::size_t at = 0;;) {
    if (const std::size_t n = js_space_length(segment, at)) {
      at += n;
    } else if (at < segment.size() && std::string_view(",;|-").find(segment[at]) != std::string_view::npos) {
      ++at;
    } else if (segment.substr(at).starts_with("\u2013") || segment.substr(at).starts_with("\u2014")) {
      at += 3;
    } else {
      return segment.substr(at);
    }
  }
}

// One declaration a line makes: the label it names (an index of the labels read) and its value.
struct LineDeclaration {
  std::size_t label = 0;
  std::string value;
};

// Every declaration one line makes, left to right: each HTML comment of the line that declares a
// label, and each stretch of text before, between and after them that does.
void read_line_declarations(std::string_view line, std::span<const std::string_view> labels,
                            std::vector<LineDeclaration>& out) {
  const auto take = [&](std::string_view piece, bool comment) {
    for (std::size_t k = 0; k < labels.size(); ++k) {
      const auto value = comment ? comment_declaration(piece, labels[k]) : bare_declaration(piece, labels[k]);
      if (!value) continue;
      std::string plain = plain_header_value(*value);
      if (!plain.empty()) out.push_back({k, std::move(plain)});
    }
  };
  std::size_t from = 0;
  for (std::size_t open = line.find("<!--"); open != std::string_view::npos;) {
    const auto end = comment_end(line, open);
    if (!end) break;
    const std::string_view segment = line.substr(from, open - from);
    take(from > 0 ? without_separators(segment) : segment, false);
    take(line.substr(open, *end - open), true);
    from = *end;
    open = line.find("<!--", from);
  }
  const std::string_view rest = line.substr(from);
  take(from > 0 ? without_separators(rest) : rest, false);
}

// For each line of `lines` (each valid UTF-8 or not, without its break), whether it can declare:
// a line of the document's own top level, not in code or an HTML block, not a heading's (front
// matter aside, whose closing "---" underlines what stands above it), not a list item's or a block
// quote's.
std::vector<char> declaring_lines(std::span<const std::string_view> lines) {
  std::string joined;
  const ledger::BlockScan scan = scan_joined_lines(lines, joined);
  std::vector<char> heading(lines.size(), 0);
  for (const ledger::ScanHeading& h : scan.headings)
    for (std::size_t i = h.line_index; i <= h.end_line_index && i < heading.size(); ++i) heading[i] = 1;
  std::vector<char> out(lines.size(), 0);
  for (std::size_t i = 0; i < lines.size() && i < scan.blocks.size(); ++i) {
    const ledger::LedgerBlock& block = scan.blocks[i];
    const ledger::InertCause* inert = scan.inert(block);
    const std::string_view region = inert ? std::string_view(inert->kind) : std::string_view();
    out[i] = !(heading[i] && region != "front-matter") && scan.containers(block).empty() && region != "fenced-code" &&
             region != "indented-code" && region != "html-block";
  }
  return out;
}

}  // namespace

std::vector<std::vector<std::string>> read_header_fields(std::span<const std::string_view> lines,
                                                         std::span<const std::string_view> labels,
                                                         std::string_view guard) {
  std::vector<std::vector<std::string>> values(labels.size());
  std::vector<std::string_view> window(lines.begin(), lines.begin() + std::min(lines.size(), k_header_window));
  if (!window.empty() && window.front().starts_with("\xEF\xBB\xBF")) window.front().remove_prefix(3);
  // What each line declares, read first: a document that declares nothing is not scanned.
  std::vector<std::pair<std::size_t, std::vector<LineDeclaration>>> declared;
  for (std::size_t i = 0; i < window.size(); ++i) {
    if (window[i].find(':') == std::string_view::npos) continue;
    std::vector<LineDeclaration> found;
    read_line_declarations(window[i], labels, found);
    if (!found.empty()) declared.emplace_back(i, std::move(found));
  }
  if (declared.empty()) return values;
  const std::vector<char> declaring = declaring_lines(window);
  const std::set<std::size_t> suppressed = suppressed_lines(window, guard);
  for (auto& [i, found] : declared) {
    if (!declaring[i] || suppressed.contains(i + 1)) continue;
    for (LineDeclaration& d : found) values[d.label].push_back(std::move(d.value));
  }
  return values;
}

std::vector<std::vector<std::string>> read_text_header_fields(std::string_view text,
                                                              std::span<const std::string_view> labels,
                                                              std::string_view guard) {
  // The lines of the window only, cut as split_text_lines cuts them.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (lines.size() < k_header_window) {
    // The next line feed, or a carriage return before it.
    const char* const from = text.data() + start;
    const auto* lf = static_cast<const char*>(std::memchr(from, '\n', text.size() - start));
    const std::size_t limit = lf ? static_cast<std::size_t>(lf - from) : text.size() - start;
    const auto* cr = static_cast<const char*>(std::memchr(from, '\r', limit));
    const std::size_t end = start + (cr ? static_cast<std::size_t>(cr - from) : limit);
    lines.push_back(text.substr(start, end - start));
    if (end == text.size()) break;
    start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
  return read_header_fields(lines, labels, guard);
}

HeaderReading read_layer_field(std::span<const std::string_view> lines, std::string_view guard) {
  static constexpr std::array<std::string_view, 1> k_label{"LAYER"};
  return classify_header_values(std::move(read_header_fields(lines, k_label, guard)[0]), layer_recogniser());
}

}  // namespace morvik::engine
