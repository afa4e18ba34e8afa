/*
 * Turns human-written text into a form that cannot pass for Markdown or hide characters, as far as
 * the given profile asks. escape_human_text drives the stages in a fixed order: decode and strip
 * into UTF-32, reshape white space, rewrite structure back into UTF-8, trim, then cut. Each stage
 * relies on the one before, for instance heading detection on line breaks having become spaces.
 * The character tables are built once and shared. escaping_rules_table runs the same pipeline on
 * small probes, so the table it reports follows the code.
 */
#include "engine/core/output.hpp"

#include <unicode/uniset.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <utility>

#include "engine/core/js_text.hpp"
#include "engine/core/utf8_cursor.hpp"

namespace morvik::engine {
namespace {

// What the first steps of the policy do to one character, before white space and structure.
enum CharClass : std::uint8_t {
  k_keep = 0,
  k_remove = 1,  // U+0001, U+2800 and every other invisible character
  k_space = 2,   // controls and bidirectional formatting: replaced by a space, so tampering shows
  k_joiner = 3,  // U+200C and U+200D: invisible, but kept between non-ASCII under `contextual`
};

// The two-byte range is looked up directly by code point, and zero-filling makes k_keep the
// default there. The list all_invisible keeps the plain property ranges, untouched by the joiner
// and space overrides, because is_default_ignorable_or_format answers from it.
struct CharTables {
  std::array<std::uint8_t, 0x10000> bmp{};
  std::vector<std::pair<char32_t, char32_t>> astral_invisible;  // inclusive ranges above U+FFFF
  std::vector<std::pair<char32_t, char32_t>> all_invisible;
};

// The static is filled on first use, and later calls share it read-only. If the property set
// cannot be built the exception leaves it unset, so the next call tries again.
const CharTables& char_tables() {
  static const CharTables tables = [] {
    CharTables t;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeSet invisible(icu::UnicodeString(u"[[:Default_Ignorable_Code_Point:][:Cf:]]"), status);
    if (U_FAILURE(status)) throw std::runtime_error("the Unicode property tables are not available");
    for (int32_t r = 0; r < invisible.getRangeCount(); ++r) {
      const auto lo = static_cast<char32_t>(invisible.getRangeStart(r));
      const auto hi = static_cast<char32_t>(invisible.getRangeEnd(r));
      t.all_invisible.emplace_back(lo, hi);
      // A range may straddle U+FFFF, so the loop stops at the end of the array and the rest goes
      // to the astral list, whose start is raised to U+10000.
      for (char32_t c = lo; c <= hi && c < 0x10000; ++c) t.bmp[c] = k_remove;
      if (hi >= 0x10000) t.astral_invisible.emplace_back(std::max<char32_t>(lo, 0x10000), hi);
    }
    // These overrides must follow the loop above, which has already marked both joiners for
    // removal as format characters. U+2800 is a symbol by its Unicode category, so the property
    // set does not contain it and it is added by hand.
    t.bmp[0x200C] = k_joiner;
    t.bmp[0x200D] = k_joiner;
    t.bmp[0x2800] = k_remove;
    // Replacement by a space wins over removal: several bidirectional controls are also Cf.
    auto space = [&](char32_t lo, char32_t hi) {
      for (char32_t c = lo; c <= hi; ++c) t.bmp[c] = k_space;
    };
    // The gaps are deliberate: tab, line feed and carriage return stay k_keep, since
    // reshape_whitespace has its own rules for them. U+0001 is skipped too, because it is removed
    // rather than replaced.
    space(0x0000, 0x0000);
    space(0x0002, 0x0008);
    space(0x000B, 0x000C);
    space(0x000E, 0x001F);
    space(0x007F, 0x009F);
    space(0x061C, 0x061C);
    space(0x200E, 0x200F);
    space(0x2028, 0x2029);
    space(0x202A, 0x202E);
    space(0x2066, 0x2069);
    t.bmp[0x0001] = k_remove;
    return t;
  }();
  return tables;
}

std::uint8_t classify(const CharTables& t, char32_t c) {
  if (c < 0x10000) return t.bmp[c];
  for (const auto& [lo, hi] : t.astral_invisible)
    if (c >= lo && c <= hi) return k_remove;
  return k_keep;
}

// Each twin lies 0xFEE0 above its ASCII character, as in 0x3C + 0xFEE0 = 0xFF1C for the less-than
// sign. Zero means there is no twin.
char32_t fullwidth_twin(char32_t c) {
  switch (c) {
    case '<': return 0xFF1C;
    case '>': return 0xFF1E;
    case '`': return 0xFF40;
    case '|': return 0xFF5C;
    case '*': return 0xFF0A;
    case '#': return 0xFF03;
    case '[': return 0xFF3B;
    case ']': return 0xFF3D;
    default: return 0;
  }
}

// Steps 1 to 4: removals and replacements that look at one character at a time.
void strip_invisibles(std::string_view text, JoinerRule zwj, std::u32string& out) {
  const CharTables& t = char_tables();
  out.clear();
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    char32_t c;
    if (b < 0x80) {
      c = b;
      ++i;
    } else {
      const Decoded d = decode_utf8_at(text, i);
      c = d.value;
      i += d.length;
    }
    switch (classify(t, c)) {
      case k_keep: out.push_back(c); break;
      case k_space: out.push_back(U' '); break;
      case k_joiner:
        if (zwj == JoinerRule::contextual) out.push_back(c);
        break;
      default: break;
    }
  }
}

bool is_joiner(char32_t c) { return c == 0x200C || c == 0x200D; }

// Steps 5 and 6: joiners judged by their neighbours, then white space reshaped.
void reshape_whitespace(const std::u32string& in, const OutputProfile& profile, std::u32string& out) {
  out.clear();
  out.reserve(in.size());
  const std::size_t n = in.size();
  bool in_run = false;  // the last character written closed a run that must not grow
  for (std::size_t i = 0; i < n; ++i) {
    const char32_t c = in[i];
    if (profile.zwj == JoinerRule::contextual && is_joiner(c)) {
      // Neighbours are read from the input, not from what was written. A joiner between two ASCII
      // letters or at either end is dropped, while two adjacent joiners between emoji each see the
      // other as non-ASCII and both stay. Dropping one leaves in_run alone, so spaces on its two
      // sides still collapse.
      const bool kept = i > 0 && i + 1 < n && in[i - 1] > 0x7F && in[i + 1] > 0x7F;
      if (!kept) continue;
    }
    if (profile.collapse) {
      if (is_js_whitespace(c)) {
        if (!in_run) out.push_back(U' ');
        in_run = true;
        continue;
      }
    } else if (c == '\r' || c == '\n') {
      if (!in_run) out.push_back(U' ');
      in_run = true;
      continue;
    } else if (c == '\t') {
      out.append(U"  ");
      in_run = false;
      continue;
    }
    in_run = false;
    out.push_back(c);
  }
}

void push_fullwidth_or(std::string& out, char32_t c) {
  const char32_t twin = fullwidth_twin(c);
  append_utf8(out, twin ? twin : c);
}

// Step 7 under "escape": Markdown escaped with backslashes, < > | folded to full width.
void escape_markdown(const std::u32string& in, std::string& out) {
  const std::size_t n = in.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char32_t c = in[i];
    switch (c) {
      case '*':
      case '`':
      case '[':
      case ']':
        out.push_back('\\');
        out.push_back(static_cast<char>(c));
        break;
      case '_':
        // Only pairs are escaped, so a_b stays as it is. Three underscores give one escaped pair
        // and one plain underscore.
        if (i + 1 < n && in[i + 1] == '_') {
          out += "\\_\\_";
          ++i;
        } else {
          out.push_back('_');
        }
        break;
      case '#': {
        std::size_t end = i;
        while (end < n && in[end] == '#') ++end;
        const std::size_t run = end - i;
        const bool at_line_start = i == 0 || is_js_whitespace(in[i - 1]);
        // Line breaks are already spaces here, so any preceding white space counts as a possible
        // line start. "a # b" becomes "a \# b", while "a#b", "#h" and a run of seven stay
        // unchanged. One backslash before the whole run is enough, and i is set to its last #
        // because the loop steps on.
        const bool heading = at_line_start && run <= 6 && end < n && is_js_whitespace(in[end]);
        if (heading) out.push_back('\\');
        out.append(run, '#');
        i = end - 1;
        break;
      }
      case '<':
      case '>':
      case '|':
        push_fullwidth_or(out, c);
        break;
      default:
        append_utf8(out, c);
    }
  }
}

// Steps 7 and 8 into UTF-8.
void write_structure(const std::u32string& in, const OutputProfile& profile, std::string& out) {
  out.clear();
  out.reserve(in.size() + in.size() / 8);
  if (profile.apparatus == Apparatus::escape) {
    escape_markdown(in, out);
  } else {
    for (const char32_t c : in) {
      if (c < 0x80 && profile.apparatus == Apparatus::none) {
        out.push_back(static_cast<char>(c));
      } else if (profile.apparatus == Apparatus::fullwidth) {
        push_fullwidth_or(out, c);
      } else {
        append_utf8(out, c);
      }
    }
  }
  if (profile.quotes) {
    // U+201C and U+201D are E2 80 9C / E2 80 9D; U+2033 is E2 80 B3.
    for (std::size_t i = 0; i + 2 < out.size(); ++i) {
      // Old and new quotes are both three bytes long and differ in the last one alone, so the text
      // can be rewritten in place.
      if (out[i] == '\xE2' && out[i + 1] == '\x80' && (out[i + 2] == '\x9C' || out[i + 2] == '\x9D'))
        out[i + 2] = '\xB3';
    }
  }
}

// Step 10: keep the first `bound` UTF-16 code units, never half a surrogate pair, and mark the cut.
void cut_to_bound(std::string& text, std::size_t bound) {
  std::size_t units = 0;
  std::size_t keep = 0;  // bytes of the prefix within the bound
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decode_utf8_at(text, i);
    const std::size_t w = d.value >= 0x10000 ? 2 : 1;
    if (units + w > bound) {
      text.resize(keep);
      text += "\xE2\x80\xA6";  // …
      return;
    }
    units += w;
    i += d.length;
    keep = i;
  }
}

}  // namespace

bool is_default_ignorable_or_format(char32_t c) {
  for (const auto& [lo, hi] : char_tables().all_invisible)
    if (c >= lo && c <= hi) return true;
  return false;
}

std::string escape_human_text(std::string_view text, const OutputProfile& profile,
                              std::optional<std::size_t> bound) {
  std::u32string stripped;
  strip_invisibles(text, profile.zwj, stripped);
  std::u32string reshaped;
  reshape_whitespace(stripped, profile, reshaped);
  std::string out;
  write_structure(reshaped, profile, out);
  const std::string_view trimmed = js_trim(out);
  // The trimmed view points into `out`, so a new string is made from it before `out` is replaced.
  if (trimmed.size() != out.size()) out = std::string(trimmed);
  if (bound) cut_to_bound(out, *bound);
  return out;
}

std::string_view apparatus_form_text(ApparatusForm form) {
  switch (form) {
    case ApparatusForm::unchanged: return "unchanged";
    case ApparatusForm::backslash_escaped: return "backslash-escaped";
    case ApparatusForm::full_width: return "full-width";
    case ApparatusForm::backslash_escaped_and_full_width: return "backslash-escaped and full-width";
    case ApparatusForm::varies_by_context: return "varies by context";
    case ApparatusForm::straight_double_prime: return "rewritten to a straight double-prime (\u2033)";
  }
  return "varies by context";
}

ApparatusForm apparatus_form(std::string_view ch, std::string_view out) {
  if (ch.empty()) return ApparatusForm::varies_by_context;
  const char32_t c = decode_utf8_at(ch, 0).value;
  const bool curly = c == 0x201C || c == 0x201D;
  char32_t twin_char = curly ? 0x2033 : fullwidth_twin(c);
  std::string twin;
  if (twin_char) append_utf8(twin, twin_char);

  bool folded = false;
  std::size_t at = std::string_view::npos;
  // The search is skipped when there is no twin, because finding an empty string succeeds at
  // position 0 and would look like folding.
  if (!twin.empty()) at = out.find(twin);
  if (at != std::string_view::npos) {
    folded = true;
  } else {
    at = out.find(ch);
    if (at == std::string_view::npos) return ApparatusForm::varies_by_context;
  }
  if (at > 0 && out[at - 1] == '\\')
    return folded ? ApparatusForm::backslash_escaped_and_full_width : ApparatusForm::backslash_escaped;
  if (!folded) return ApparatusForm::unchanged;
  return curly ? ApparatusForm::straight_double_prime : ApparatusForm::full_width;
}

std::vector<ApparatusStage> escaping_rules_table() {
  struct Probe {
    std::string_view ch;
    std::vector<std::string_view> texts;
  };
  // The # and _ have several texts because their treatment depends on their surroundings. If the
  // forms seen for one character differ, `single` reports that it varies by context.
  const std::vector<Probe> probes = {
      {"<", {"a<b"}},
      {">", {"a>b"}},
      {"`", {"a`b"}},
      {"|", {"a|b"}},
      {"*", {"a*b"}},
      {"#", {"a#b", "#h", "a # b"}},
      {"[", {"a[b"}},
      {"]", {"a]b"}},
      {"_", {"a_b", "__x__"}},
      {"\u201C", {"a\u201Cb"}},
      {"\u201D", {"a\u201Db"}},
  };
  std::vector<ApparatusStage> rows;
  for (const Probe& probe : probes) {
    std::set<ApparatusForm> stored_forms;
    std::set<ApparatusForm> shown_forms;
    bool agree = true;
    for (const std::string_view text : probe.texts) {
      const std::string stored = escape_human_text(text, profiles::capture);
      // The shown text is made from the stored one, not from the raw probe, as a second pass would
      // meet it. `agree` stays true only if that second pass changes none of the texts.
      const std::string shown = escape_human_text(stored, profiles::surface);
      stored_forms.insert(apparatus_form(probe.ch, stored));
      shown_forms.insert(apparatus_form(probe.ch, shown));
      agree = agree && stored == shown;
    }
    auto single = [](const std::set<ApparatusForm>& forms) {
      return forms.size() == 1 ? *forms.begin() : ApparatusForm::varies_by_context;
    };
    rows.push_back(ApparatusStage{std::string(probe.ch), std::string(probe.ch), single(stored_forms),
                                  single(shown_forms), agree});
  }
  return rows;
}

}  // namespace morvik::engine
