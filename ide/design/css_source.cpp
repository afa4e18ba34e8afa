/*
 * Reads CSS text into rules and declarations by moving a byte index forward, without a separate
 * token list. The `past_` helpers and find_at_depth step over strings, comments and brackets, and
 * the two readers use them to find where each rule or declaration ends. Every helper takes the
 * whole text with a start and an `end` instead of a cut-out piece, so the offsets kept in a
 * declaration count from the start of the text first given, even inside nested at-rules. Unclosed
 * pieces run to `end`, which is how the loops come to a stop.
 */
#include "ide/design/css_source.hpp"

#include <cctype>

namespace morvik::ide {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Past the comment that begins at `i` ("/*"), or `end` when it is not closed.
std::size_t past_comment(std::string_view text, std::size_t i, std::size_t end) {
  const std::size_t close = text.substr(0, end).find("*/", i + 2);
  return close == std::string_view::npos ? end : close + 2;
}

// Past the string whose quote is at `i`; a line break that is not escaped ends it, as the syntax
// says of a bad string.
std::size_t past_string(std::string_view text, std::size_t i, std::size_t end) {
  const char quote = text[i];
  for (std::size_t j = i + 1; j < end; ++j) {
    if (text[j] == '\\') {
      // Steps over the escaped character, so an escaped quote or line break does not end the
      // string.
      ++j;
    } else if (text[j] == quote) {
      return j + 1;
    } else if (text[j] == '\n') {
      // The line break itself is left for the caller to read.
      return j;
    }
  }
  return end;
}

std::size_t past_space_and_comments(std::string_view text, std::size_t i, std::size_t end) {
  while (i < end) {
    if (is_space(text[i])) {
      ++i;
    } else if (text.substr(i, 2) == "/*") {
      i = past_comment(text, i, end);
    } else {
      break;
    }
  }
  return i;
}

// The first of `stops` at nesting depth 0 from `i` on (strings, comments, escapes and bracketed
// parts passed over), or `end`. A "{" among the stops is found before its block is entered.
std::size_t find_at_depth(std::string_view text, std::size_t i, std::size_t end, std::string_view stops) {
  // Counts the open brackets. In "url(a;b);" the ";" at 5 is at depth 1 and is passed over, so the
  // one at 8 is returned.
  int depth = 0;
  while (i < end) {
    const char c = text[i];
    if (c == '\\') {
      // This can step beyond `end` when the backslash is the last byte; the loop then stops and
      // `end` is returned.
      i += 2;
      continue;
    }
    if (c == '"' || c == '\'') {
      i = past_string(text, i, end);
      continue;
    }
    if (c == '/' && text.substr(i, 2) == "/*") {
      i = past_comment(text, i, end);
      continue;
    }
    // Must come before the depth is raised, or a "{" that is asked for would be counted as an
    // opening and missed.
    if (depth == 0 && stops.find(c) != std::string_view::npos) return i;
    if (c == '(' || c == '[' || c == '{') ++depth;
    if ((c == ')' || c == ']' || c == '}') && depth > 0) --depth;
    ++i;
  }
  return end;
}

// Past the "}" that closes the block whose "{" is at `open`, or `end` when it is not closed.
std::size_t past_block(std::string_view text, std::size_t open, std::size_t end) {
  // Starting after the "{" puts the block's own "}" at depth 0. In "a{b{}}" with the "{" at 1, the
  // inner pair is passed over and the answer is 6.
  const std::size_t close = find_at_depth(text, open + 1, end, "}");
  return close < end ? close + 1 : end;
}

// The result is a view into the same text, so it lives only as long as that text.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast is needed because std::tolower is undefined for negative values, which a plain char
  // can hold for bytes above 127.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// At-rules whose block holds rules, as the object model nests them.
bool holds_rules(std::string_view at_name) {
  // Names are compared in lower case and without the "@". An at-rule not listed here, such as
  // font-face, is still kept, but with its contents unread.
  for (std::string_view name : {"media", "supports", "layer", "container", "document", "scope", "starting-style"})
    if (at_name == name) return true;
  return false;
}

// Each pass handles one piece up to its ";" or block. From "color: red !important; padding: 4px"
// come color with the value "red", marked important, over bytes 0 to 22, and padding over bytes 23
// to 35.
void read_declarations_in(std::string_view text, std::size_t i, std::size_t end, std::vector<CssDeclaration>& out) {
  while (true) {
    i = past_space_and_comments(text, i, end);
    while (i < end && text[i] == ';') i = past_space_and_comments(text, i + 1, end);
    if (i >= end) return;
    const std::size_t stop = find_at_depth(text, i, end, ";{");
    if (stop < end && text[stop] == '{') {
      // A nested rule: not a declaration of this block.
      i = past_block(text, stop, end);
      continue;
    }
    // The first colon splits name from value, so later colons stay in the value.
    const std::size_t colon = find_at_depth(text, i, stop, ":");
    const std::string_view name = trimmed(text.substr(i, (colon < stop ? colon : stop) - i));
    // A piece without a colon, or whose name has a space or "/" in it, is dropped, and reading
    // goes on after its ";".
    bool plain_name = colon < stop && !name.empty();
    for (char c : name)
      if (is_space(c) || c == '/') plain_name = false;
    if (plain_name) {
      CssDeclaration d;
      d.name = std::string(name);
      std::string_view value = trimmed(text.substr(colon + 1, stop - colon - 1));
      // Only the last "!" is looked at, and spaces or capitals after it do not matter. Any other
      // word there leaves the value whole.
      const std::size_t bang = value.rfind('!');
      if (bang != std::string_view::npos && lower(trimmed(value.substr(bang + 1))) == "important") {
        d.important = true;
        value = trimmed(value.substr(0, bang));
      }
      d.value = std::string(value);
      d.start = i;
      if (stop < end) {
        d.end = stop + 1;
      } else {
        // Without a ";" the white space at the tail is left out of the range. Because `i` already
        // stands on the first byte of the name, trimming can only shorten the end.
        d.end = i + trimmed(text.substr(i, stop - i)).size();
      }
      d.text = std::string(text.substr(d.start, d.end - d.start));
      out.push_back(std::move(d));
    }
    i = stop < end ? stop + 1 : end;
  }
}

void read_rules_in(std::string_view text, std::size_t i, std::size_t end, bool top, std::vector<CssRule>& out) {
  while (true) {
    i = past_space_and_comments(text, i, end);
    if (top) {
      // The HTML comment marks are passed over between top-level rules only, not inside an
      // at-rule's block.
      while (text.substr(i, 4) == "<!--" || text.substr(i, 3) == "-->") {
        i += text[i] == '<' ? 4 : 3;
        i = past_space_and_comments(text, i, end);
      }
    }
    if (i >= end) return;
    const std::size_t stop = find_at_depth(text, i, end, ";{");
    const std::string_view prelude = trimmed(text.substr(i, stop - i));
    const bool at = !prelude.empty() && prelude.front() == '@';
    std::string at_name;
    if (at) {
      std::size_t n = 1;
      while (n < prelude.size() && !is_space(prelude[n]) && prelude[n] != '(' && prelude[n] != '{') ++n;
      at_name = lower(prelude.substr(1, n - 1));
    }
    // Text with neither ";" nor "{" left cannot form a rule, so reading ends and the piece is
    // dropped.
    if (stop >= end) return;
    if (text[stop] == ';') {
      // A statement at-rule (an import, a namespace, a layer list); a stray selector is dropped.
      if (at && at_name != "charset") out.push_back(CssRule{.at = true, .prelude = std::string(prelude)});
      i = stop + 1;
      continue;
    }
    const std::size_t after = past_block(text, stop, end);
    // Leaves the closing brace out of the contents. For "a{b:c}", `stop` is 1, `after` is 6 and
    // `inner_end` is 5, so "b:c" is read.
    const std::size_t inner_end = after > stop + 1 && text[after - 1] == '}' ? after - 1 : after;
    CssRule rule{.at = at, .prelude = std::string(prelude)};
    if (at) {
      if (holds_rules(at_name)) read_rules_in(text, stop + 1, inner_end, false, rule.rules);
    } else {
      read_declarations_in(text, stop + 1, inner_end, rule.declarations);
    }
    if (!prelude.empty() || at) out.push_back(std::move(rule));
    i = after;
  }
}

}  // namespace

std::vector<CssRule> read_style_sheet(std::string_view text) {
  std::vector<CssRule> rules;
  read_rules_in(text, 0, text.size(), true, rules);
  return rules;
}

std::vector<CssDeclaration> read_declarations(std::string_view text) {
  std::vector<CssDeclaration> out;
  read_declarations_in(text, 0, text.size(), out);
  return out;
}

std::string comparable_selector(std::string_view selector) {
  std::string out;
  // A space seen but not yet written. It is added only once something follows that needs it, so
  // none is left at either end: "a  >  b , c" becomes "a>b,c".
  bool space = false;
  for (std::size_t i = 0; i < selector.size();) {
    const char c = selector[i];
    if (selector.substr(i, 2) == "/*") {
      i = past_comment(selector, i, selector.size());
      space = true;
      continue;
    }
    if (c == '"' || c == '\'') {
      const std::size_t after = past_string(selector, i, selector.size());
      if (space && !out.empty()) out += ' ';
      space = false;
      // Strings are copied with their quotes as written, since white space inside them is part of
      // the value.
      out += selector.substr(i, after - i);
      i = after;
      continue;
    }
    if (is_space(c)) {
      space = true;
      ++i;
      continue;
    }
    const bool joins = c == ',' || c == '>' || c == '+' || c == '~';
    if (space && !out.empty() && !joins && out.back() != ',' && out.back() != '>' && out.back() != '+' &&
        out.back() != '~')
      out += ' ';
    space = false;
    out += c;
    // Copies the escaped byte along with its backslash, so that an escaped quote or space is not
    // read as syntax on the next pass.
    if (c == '\\' && i + 1 < selector.size()) out += selector[++i];
    ++i;
  }
  return out;
}

}  // namespace morvik::ide
