/*
 * Two independent ways to take comments out of script text. The blanking scan goes through the
 * text once, copying literals whole and remembering the last significant character to tell a
 * regular expression from a division; the small helpers decode UTF-8 for it. The stripping
 * function makes two plain searches, blocks first and line comments second. Both build a new
 * string and keep no state between calls.
 */
#include "engine/core/checks/script_comments.hpp"

#include <optional>

namespace morvik::engine {
namespace {

// The length of the UTF-8 character starting at `at` (a stray byte counts as one).
std::size_t char_length(std::string_view s, std::size_t at) {
  // `at` must lie inside the text. The length the lead byte promises is cut to what is left, so a
  // sequence broken off at the end cannot carry a caller past it.
  const auto c = static_cast<unsigned char>(s[at]);
  const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  return std::min(n, s.size() - at);
}

char32_t code_point(std::string_view s, std::size_t at, std::size_t n) {
  const auto byte = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[at + k])); };
  if (n == 1) return byte(0);
  // The mask drops the length bits of the lead byte: for C3 A9, 0xC3 & 0x1F is 3, and (3 << 6) |
  // 0x29 gives U+00E9.
  char32_t c = byte(0) & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (byte(k) & 0x3F);
  return c;
}

bool is_script_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

bool opens_expression(char32_t c) {
  constexpr std::string_view openers = "(,=:[!&|?{};+-*%~^";
  return c < 0x80 && openers.find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string code_only(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::optional<char32_t> last;
  const std::size_t n = text.size();
  const auto blank = [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; k += char_length(text, k)) out.push_back(text[k] == '\n' ? '\n' : ' ');
  };
  for (std::size_t i = 0; i < n;) {
    const char c = text[i];
    if (c == '"' || c == '\'' || c == '`') {
      std::size_t j = i + 1;
      while (j < n) {
        if (text[j] == '\\') {
          // A backslash takes the next character with it, so an escaped quote does not close the
          // literal; this may step past the end, which the min below corrects.
          j += 2;
        } else if (text[j++] == c) {
          break;
        }
      }
      j = std::min(j, n);
      out.append(text.substr(i, j - i));
      last = static_cast<char32_t>(c);
      i = j;
      continue;
    }
    if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      const std::size_t close = text.find("*/", i + 2);
      const std::size_t end = close == std::string_view::npos ? n : close + 2;
      blank(i, end);
      i = end;
      continue;
    }
    if (c == '/' && i + 1 < n && text[i + 1] == '/') {
      const std::size_t end = std::min(text.find('\n', i), n);
      blank(i, end);
      i = end;
      continue;
    }
    if (c == '/') {
      std::optional<std::size_t> close;
      // A slash can start a regular expression only at the start of the text or after one of the
      // opener characters; after a name, a digit, `)` or a literal it is a division.
      if ((!last || opens_expression(*last)) && i + 1 < n) {
        bool in_class = false;
        for (std::size_t k = i + 1; k < n && !close; ++k) {
          const char d = text[k];
          if (d == '\\') {
            ++k;
          } else if (d == '\n') {
            // No closing slash before the line feed: the slash is then copied alone, as a
            // division.
            break;
          } else if (in_class) {
            in_class = d != ']';
          } else if (d == '[') {
            in_class = true;
          } else if (d == '/') {
            close = k;
          }
        }
      }
      const std::size_t end = close ? *close + 1 : i + 1;
      out.append(text.substr(i, end - i));
      last = U'/';
      i = end;
      continue;
    }
    // Up to the next quote or slash the characters are copied as they stand, at once; the last one
    // that is not white space is remembered.
    const std::size_t from = i;
    // Quotes and slashes were taken by the branches above, so at least one character is consumed
    // here and the outer loop moves on.
    while (i < n) {
      const auto b = static_cast<unsigned char>(text[i]);
      if (b == '"' || b == '\'' || b == '`' || b == '/') break;
      if (b < 0x80) {
        if (b > 0x20 || (b < 0x09 || (b > 0x0D && b < 0x20))) last = b;  // not white space
        ++i;
        continue;
      }
      const std::size_t length = char_length(text, i);
      const char32_t cp = code_point(text, i, length);
      if (!is_script_space(cp)) last = cp;
      i += length;
    }
    out.append(text.substr(from, i - from));
  }
  return out;
}

std::string strip_script_comments(std::string_view text) {
  std::string blockless;
  std::size_t at = 0;
  for (std::size_t open; (open = text.find("/*", at)) != std::string_view::npos;) {
    const std::size_t close = text.find("*/", open + 2);
    if (close == std::string_view::npos) break;
    blockless.append(text.substr(at, open - at));
    at = close + 2;
  }
  blockless.append(text.substr(at));

  const std::string_view s = blockless;
  std::string out;
  at = 0;
  for (std::size_t p = 0; (p = s.find("//", p)) != std::string_view::npos;) {
    if (p > 0 && s[p - 1] == ':') {  // a URL's "://"; the ":" is never part of an earlier comment
      ++p;
      continue;
    }
    out.append(s.substr(at, p - at));
    const std::size_t end = s.find('\n', p);
    at = end == std::string_view::npos ? s.size() : end;
    p = at;
  }
  out.append(s.substr(at));
  return out;
}

}  // namespace morvik::engine
