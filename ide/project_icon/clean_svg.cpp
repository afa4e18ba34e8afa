/*
 * Copies an SVG text while leaving out listed elements with their contents, comments, processing
 * instructions, declarations, and attributes that run script or point outside the file. clean_svg
 * walks from one '<' to the next and hands each start tag it keeps to rebuild_tag, which asks
 * attribute_passes about every attribute it reads. The checks look at a compacted copy of a value,
 * but the original spelling is what gets written. No tree is built, so a construct that is never
 * closed reaches to the end of the text.
 */
#include "ide/project_icon/clean_svg.hpp"

#include <array>
#include <cstdint>
#include <optional>

#include "common/text/utf8.hpp"

namespace morvik::ide {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only `text` is lowered; the prefix must already be lower case, since a capital in it could never
// match.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (lower(text[i]) != prefix[i]) return false;
  return true;
}

// Position of `needle` (lower case) in `text` from `from`, ignoring ASCII letter case.
std::size_t find_nocase(std::string_view text, std::string_view needle, std::size_t from) {
  // An empty needle finds nothing, which also keeps needle[0] below within bounds.
  if (needle.empty() || text.size() < needle.size()) return std::string_view::npos;
  for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
    if (lower(text[i]) != needle[0]) continue;
    if (starts_with_nocase(text.substr(i), needle)) return i;
  }
  return std::string_view::npos;
}

// Just past the first '>' after `from` that is not inside quotes, or the end of the text.
std::size_t tag_end(std::string_view text, std::size_t from) {
  // The quote character that is open, or 0 outside quotes. In `<a title="x>y">` the first '>' is
  // skipped and the tag ends at the last one; an apostrophe inside double quotes changes nothing.
  char quote = 0;
  for (std::size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  // With a tag or quote left open the rest of the text counts as one tag, so the caller's walk
  // ends there.
  return text.size();
}

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == ':' || c == '_';
}

// Compared with the lower-cased local name, so entries must be lower case: "foreignobject", not
// "foreignObject".
constexpr std::array<std::string_view, 8> k_dropped_elements = {"script", "iframe", "object", "foreignobject",
                                                                "embed",  "audio",  "video",  "style"};

// The few named references that can spell a scheme or a `url(`; numeric ones are all read.
std::optional<char32_t> named_reference(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, char32_t>, 14> names = {{{"colon", U':'},
                                                                                   {"tab", U'\t'},
                                                                                   {"newline", U'\n'},
                                                                                   {"lpar", U'('},
                                                                                   {"rpar", U')'},
                                                                                   {"num", U'#'},
                                                                                   {"commat", U'@'},
                                                                                   {"sol", U'/'},
                                                                                   {"period", U'.'},
                                                                                   {"amp", U'&'},
                                                                                   {"quot", U'"'},
                                                                                   {"apos", U'\''},
                                                                                   {"lt", U'<'},
                                                                                   {"gt", U'>'}}};
  std::string lowered;
  for (char c : name) lowered += lower(c);
  for (const auto& [word, code] : names)
    if (lowered == word) return code;
  return std::nullopt;
}

// Reads a character reference at `text[i] == '&'`; gives the code point and moves `i` past it.
std::optional<char32_t> character_reference(std::string_view text, std::size_t& i) {
  // Works on a copy of the position; `i` moves only when a reference was read, so on failure the
  // caller can take the '&' as a plain character.
  std::size_t j = i + 1;
  if (j < text.size() && text[j] == '#') {
    ++j;
    const bool hex = j < text.size() && (text[j] == 'x' || text[j] == 'X');
    if (hex) ++j;
    const std::size_t digits_from = j;
    std::uint32_t value = 0;
    for (; j < text.size(); ++j) {
      const char c = lower(text[j]);
      int digit = -1;
      if (c >= '0' && c <= '9')
        digit = c - '0';
      else if (hex && c >= 'a' && c <= 'f')
        digit = c - 'a' + 10;
      if (digit < 0) break;
      // Stops growing once past the last code point, so a long run of digits cannot overflow 32
      // bits. "&#106;" and "&#x6A;" both give 106, the letter j.
      value = value > 0x10FFFF ? value : value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
    }
    // "&#;" and "&#x;" have no digits and are not references.
    if (j == digits_from) return std::nullopt;
    // The semicolon may be missing: "&#106avascript" still reads as j followed by "avascript".
    if (j < text.size() && text[j] == ';') ++j;
    i = j;
    return value > 0x10FFFF ? U'\uFFFD' : static_cast<char32_t>(value);
  }
  while (j < text.size() && ((text[j] >= 'a' && text[j] <= 'z') || (text[j] >= 'A' && text[j] <= 'Z'))) ++j;
  const auto code = named_reference(text.substr(i + 1, j - i - 1));
  if (!code) return std::nullopt;
  if (j < text.size() && text[j] == ';') ++j;
  i = j;
  return code;
}

// The value as it is compared: character references read, white space and control characters
// (codes 0–32 and 127–159) removed, ASCII letters lower-cased, quotes at both ends removed. Other
// characters stand as one byte that matches nothing the checks look for.
std::string compact(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  auto add = [&](char32_t code) {
    // Dropping these rather than keeping them joins split words: "java&#10;script:" compacts to
    // "javascript:" and is found by the checks.
    if (code <= 32 || (code >= 127 && code <= 159)) return;
    out += code < 128 ? lower(static_cast<char>(code)) : '\x7f';
  };
  for (std::size_t i = 0; i < value.size();) {
    const auto byte = static_cast<unsigned char>(value[i]);
    if (byte == '&') {
      std::size_t j = i;
      // The code is added as a character and not read again, so "&amp;#106;" gives the text
      // "&#106;" and not a j.
      if (const auto code = character_reference(value, j)) {
        add(*code);
        i = j;
        continue;
      }
      add(U'&');
      ++i;
    } else if (byte == 0xC2 && i + 1 < value.size()) {
      // After the lead byte C2 the code point equals the second byte: C2 85 is control character
      // 133 and is removed, C2 A0 is 160 and becomes the placeholder.
      add(static_cast<char32_t>(static_cast<unsigned char>(value[i + 1])));
      i += 2;
    } else if (byte >= 0x80) {
      // One placeholder stands for the whole multi-byte character. It must not vanish, or the
      // letters on both sides would join into a word that is not there.
      out += '\x7f';
      ++i;
      while (i < value.size() && text::is_utf8_continuation(value[i])) ++i;
    } else {
      add(byte);
      ++i;
    }
  }
  // The value arrives with its quotes; without this step the tests on how it starts would see a
  // quote instead of '#' or "data:".
  std::size_t from = 0;
  std::size_t to = out.size();
  while (from < to && (out[from] == '"' || out[from] == '\'')) ++from;
  while (to > from && (out[to - 1] == '"' || out[to - 1] == '\'')) --to;
  return out.substr(from, to - from);
}

// Expects a compacted value, so "url(" needs no other spelling here. Every occurrence is checked:
// "url(#a)" stays within the file, while "url(#a)url(b.png)" leaves it because of the second.
bool url_leaves_the_file(std::string_view value) {
  if (value.find("@import") != std::string_view::npos) return true;
  for (std::size_t at = value.find("url("); at != std::string_view::npos; at = value.find("url(", at + 4)) {
    std::size_t i = at + 4;
    while (i < value.size() && (value[i] == '"' || value[i] == '\'')) ++i;
    // A value cut off right after "url(" has no '#' to prove it local and counts as leaving.
    if (i >= value.size() || value[i] != '#') return true;
  }
  return false;
}

bool attribute_passes(std::string_view name, std::string_view value) {
  std::string lowered;
  for (char c : name) lowered += lower(c);
  const std::string v = compact(value);
  // Event handlers such as onload go by their name alone, whatever the value.
  if (lowered.starts_with("on")) return false;
  if (v.find("javascript:") != std::string::npos || v.find("vbscript:") != std::string::npos) return false;
  // A link may only point to a fragment of the same file or carry an embedded PNG, JPEG or GIF. An
  // empty or missing value matches none of these and the attribute is dropped; "xlink:href" is
  // caught by its ending.
  if (lowered == "href" || lowered == "src" || lowered.ends_with(":href")) {
    if (!(v.starts_with('#') || v.starts_with("data:image/png") || v.starts_with("data:image/jpeg") ||
          v.starts_with("data:image/gif")))
      return false;
  }
  // Any attribute with a "url(" is checked, such as fill or filter, but a style is checked even
  // without one because of @import.
  if ((lowered == "style" || v.find("url(") != std::string::npos) && url_leaves_the_file(v)) return false;
  return true;
}

// Writes the start tag `tag` (from '<' to its end) with only the attributes that pass.
void rebuild_tag(std::string_view tag, std::string& out) {
  std::size_t from = 0;
  while (from < tag.size() && tag[from] == '<') ++from;
  std::size_t to = tag.size();
  while (to > from && tag[to - 1] == '>') --to;
  while (to > from && is_space(tag[to - 1])) --to;
  // Noted before the slashes are cut off, so that the end of the tag can be written back as "/>"
  // after the attributes.
  const bool self_closing = to > from && tag[to - 1] == '/';
  while (to > from && tag[to - 1] == '/') --to;
  const std::string_view body = tag.substr(from, to - from);

  std::size_t i = 0;
  while (i < body.size() && !is_space(body[i])) ++i;
  out += '<';
  out += body.substr(0, i);
  while (true) {
    while (i < body.size() && is_space(body[i])) ++i;
    const std::size_t name_from = i;
    while (i < body.size() && !is_space(body[i]) && body[i] != '=') ++i;
    const std::string_view name = body.substr(name_from, i - name_from);
    // The name is empty at the end of the body or at a stray '='; in the second case the remaining
    // attributes are dropped with it.
    if (name.empty()) break;
    std::size_t after = i;
    while (after < body.size() && is_space(body[after])) ++after;
    std::optional<std::string_view> value;
    if (after < body.size() && body[after] == '=') {
      // Only here does `i` pass the '='. Without a '=' it stays just behind the name, so the next
      // round reads the next attribute.
      i = after + 1;
      while (i < body.size() && is_space(body[i])) ++i;
      const std::size_t value_from = i;
      if (i < body.size() && (body[i] == '"' || body[i] == '\'')) {
        // Only the same quote character closes the value; if it never comes, the value takes the
        // rest of the body.
        const std::size_t close = body.find(body[i], i + 1);
        i = close == std::string_view::npos ? body.size() : close + 1;
      } else {
        while (i < body.size() && !is_space(body[i])) ++i;
      }
      // The quotes stay part of the value, so it is written back exactly as it stood.
      value = body.substr(value_from, i - value_from);
    }
    // An attribute without a value is judged as if it were empty. `<a href="javascript:x" id="k">`
    // comes out as `<a id="k">`.
    if (!attribute_passes(name, value.value_or(""))) continue;
    out += ' ';
    out += name;
    if (value) {
      out += '=';
      out += *value;
    }
  }
  out += self_closing ? "/>" : ">";
}

}  // namespace

std::string clean_svg(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t open = text.find('<', i);
    if (open == std::string_view::npos) {
      out += text.substr(i);
      break;
    }
    out += text.substr(i, open - i);
    const std::string_view rest = text.substr(open);
    // Moves the walk past the terminator and writes nothing; without a terminator the rest of the
    // text is dropped.
    auto drop_through = [&](std::string_view end) {
      const std::size_t at = text.find(end, open);
      i = at == std::string_view::npos ? text.size() : at + end.size();
    };
    if (rest.starts_with("<!--")) {
      drop_through("-->");
      continue;
    }
    if (rest.starts_with("<?")) {
      drop_through("?>");
      continue;
    }
    if (rest.starts_with("<!")) {
      // A '[' before the first '>' means a bracketed part that may itself hold '>'. In `<!DOCTYPE
      // svg [<!ENTITY a "b">]>` stopping at the first '>' would leave "]>" in the output. A CDATA
      // section takes the same way and goes with its content.
      const std::size_t close = text.find('>', open);
      if (close != std::string_view::npos && text.substr(open, close - open).contains('['))
        drop_through("]>");
      else
        drop_through(">");
      continue;
    }
    const std::size_t end = tag_end(text, open);
    const std::string_view tag = text.substr(open, end - open);
    std::size_t name_from = 1;
    while (name_from < tag.size() && tag[name_from] == '/') ++name_from;
    std::size_t name_to = name_from;
    while (name_to < tag.size() && is_name_char(tag[name_to])) ++name_to;
    const std::string_view name = tag.substr(name_from, name_to - name_from);
    // Only the part after the last colon is compared, so "svg:script" is dropped like "script".
    const std::size_t colon = name.rfind(':');
    std::string local;
    for (char c : colon == std::string_view::npos ? name : name.substr(colon + 1)) local += lower(c);
    bool dropped = false;
    for (const auto element : k_dropped_elements) dropped = dropped || local == element;
    const bool closing = tag.starts_with("</");
    if (dropped) {
      std::string_view trimmed = tag;
      while (!trimmed.empty() && trimmed.back() == '>') trimmed.remove_suffix(1);
      while (!trimmed.empty() && is_space(trimmed.back())) trimmed.remove_suffix(1);
      // A closing or self-closing tag has no content to skip, so only the tag goes. This also
      // removes the closing tag left over when dropped elements of one name are nested.
      if (closing || trimmed.ends_with('/')) {
        i = end;
        continue;
      }
      // The closing tag is looked for with the full name, prefix included: `<svg:script>` runs to
      // "</svg:script" in any letter case. If there is none, everything after the opening tag is
      // dropped.
      std::string closer = "</";
      for (char c : name) closer += lower(c);
      const std::size_t at = find_nocase(text, closer, end);
      i = at == std::string_view::npos ? text.size() : tag_end(text, at);
      continue;
    }
    // A closing tag that is kept is copied as it stands; the attribute checks apply to start tags.
    if (closing) {
      out += tag;
    } else {
      rebuild_tag(tag, out);
    }
    i = end;
  }
  return out;
}

}  // namespace morvik::ide
