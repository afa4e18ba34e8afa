#include "engine/core/base/output.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <stdexcept>
#include <utility>

#include "common/text/icu.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "engine/core/js/js_text.hpp"

namespace morvik::engine {
namespace {

// What the first steps of the policy do to one character, before white space and structure.
enum CharClass : std::uint8_t {
  k_keep = 0,
  k_remove = 1,  // U+0001, U+2800 and every other invisible character
  k_space = 2,   // controls and bidirectional formatting: replaced by a space, so tampering shows
  k_joiner = 3,  // U+200C and U+200D: invisible, but kept between non-ASCII under `contextual`
};

// Controls and bidirectional formatting are spaced, U+0001 removed: the classes no property table
// decides, written once for the ASCII table and the full one.
template <std::size_t N>
constexpr void mark_controls(std::array<std::uint8_t, N>& table) {
  auto space = [&](char32_t lo, char32_t hi) {
    for (char32_t c = lo; c <= hi && c < N; ++c) table[c] = k_space;
  };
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
  table[0x0001] = k_remove;
}

// Latin-1 and the General Punctuation from U+2010 (dashes, quotation marks, bullets, primes) up to
// the invisible operators at U+2060 hold no default-ignorable or format character but the soft
// hyphen: the texts of most ledgers and documents reach beyond ASCII only there, and are answered
// without loading ICU.
constexpr char32_t k_punctuation_first = 0x2010;
constexpr char32_t k_punctuation_end = 0x2060;
constexpr std::array<std::uint8_t, 0x100> k_latin1_classes = [] {
  std::array<std::uint8_t, 0x100> table{};
  mark_controls(table);
  table[0x00AD] = k_remove;
  return table;
}();
constexpr std::array<std::uint8_t, k_punctuation_end - k_punctuation_first> k_punctuation_classes = [] {
  std::array<std::uint8_t, k_punctuation_end> full{};
  mark_controls(full);
  std::array<std::uint8_t, k_punctuation_end - k_punctuation_first> table{};
  for (char32_t c = k_punctuation_first; c < k_punctuation_end; ++c) table[c - k_punctuation_first] = full[c];
  return table;
}();

struct CharTables {
  std::array<std::uint8_t, 0x10000> bmp{};
  std::vector<std::pair<char32_t, char32_t>> astral_invisible;  // inclusive ranges above U+FFFF
  std::vector<std::pair<char32_t, char32_t>> all_invisible;
};

const CharTables& char_tables() {
  static const CharTables tables = [] {
    CharTables t;
    const morvik::text::LibIcu& icu = morvik::text::libicu();
    static constexpr char16_t k_invisible[] = u"[[:Default_Ignorable_Code_Point:][:Cf:]]";
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<USet, void (*)(USet*)> invisible(icu.set_open_pattern(k_invisible, -1, &status),
                                                           icu.set_close);
    if (U_FAILURE(status)) throw std::runtime_error("the Unicode property tables are not available");
    const int32_t items = icu.set_item_count(invisible.get());
    for (int32_t i = 0; i < items; ++i) {
      UChar32 first = 0, last = 0;
      // A set made from properties holds ranges only; an item that is a string has no range.
      if (icu.set_item(invisible.get(), i, &first, &last, nullptr, 0, &status) != 0 || U_FAILURE(status)) continue;
      const auto lo = static_cast<char32_t>(first);
      const auto hi = static_cast<char32_t>(last);
      t.all_invisible.emplace_back(lo, hi);
      for (char32_t c = lo; c <= hi && c < 0x10000; ++c) t.bmp[c] = k_remove;
      if (hi >= 0x10000) t.astral_invisible.emplace_back(std::max<char32_t>(lo, 0x10000), hi);
    }
    t.bmp[0x200C] = k_joiner;
    t.bmp[0x200D] = k_joiner;
    t.bmp[0x2800] = k_remove;
    // Replacement by a space wins over removal: several bidirectional controls are also Cf.
    mark_controls(t.bmp);
    return t;
  }();
  return tables;
}

// The classes of the characters of one text. ICU's tables are looked up at the first character
// beyond ASCII, once per text.
class Classifier {
 public:
  std::uint8_t operator()(char32_t c) {
    if (c < 0x100) return k_latin1_classes[c];
    if (c >= k_punctuation_first && c < k_punctuation_end) return k_punctuation_classes[c - k_punctuation_first];
    if (tables_ == nullptr) tables_ = &char_tables();
    if (c < 0x10000) return tables_->bmp[c];
    for (const auto& [lo, hi] : tables_->astral_invisible)
      if (c >= lo && c <= hi) return k_remove;
    return k_keep;
  }

 private:
  const CharTables* tables_ = nullptr;
};

char32_t fullwidth_twin(char32_t c) {
  switch (c) {
    case '<':
      return 0xFF1C;
    case '>':
      return 0xFF1E;
    case '`':
      return 0xFF40;
    case '|':
      return 0xFF5C;
    case '*':
      return 0xFF0A;
    case '#':
      return 0xFF03;
    case '[':
      return 0xFF3B;
    case ']':
      return 0xFF3D;
    default:
      return 0;
  }
}

// The character that starts at byte `at`, with a plain byte read fast.
text::Utf8Char char_at(std::string_view text, std::size_t at) {
  const auto b = static_cast<unsigned char>(text[at]);
  if (b < 0x80) return {b, 1};
  return text::decode_utf8_at(text, at);
}

// The first character at or after byte `at` that survives steps 1 to 4 (a space for one they
// replace), or nothing at the end of the text.
std::optional<char32_t> next_survivor(Classifier& classify, std::string_view text, std::size_t at) {
  while (at < text.size()) {
    const text::Utf8Char d = char_at(text, at);
    switch (classify(d.value)) {
      case k_remove:
        at += d.length;
        continue;
      case k_space:
        return U' ';
      default:
        return d.value;
    }
  }
  return std::nullopt;
}

// Writes UTF-8 through a raw pointer into a buffer sized for the worst case, so the hot loops do no
// capacity checks and the buffer is never zero-filled first.
class Writer {
 public:
  explicit Writer(char* at) : begin_(at), at_(at) {}
  void byte(char c) { *at_++ = c; }
  void bytes(const char* p, std::size_t n) {
    std::memcpy(at_, p, n);
    at_ += n;
  }
  void code_point(char32_t c) {
    if (c < 0x80) {
      *at_++ = static_cast<char>(c);
    } else if (c < 0x800) {
      *at_++ = static_cast<char>(0xC0 | (c >> 6));
      *at_++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *at_++ = static_cast<char>(0xE0 | (c >> 12));
      *at_++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *at_++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *at_++ = static_cast<char>(0xF0 | (c >> 18));
      *at_++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *at_++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *at_++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  bool empty() const { return at_ == begin_; }
  std::size_t size() const { return static_cast<std::size_t>(at_ - begin_); }

 private:
  char* begin_;
  char* at_;
};

// No step turns one input byte into more than three output bytes: a tab becomes two spaces, a byte
// that is not UTF-8 becomes U+FFFD, a structure character its full-width form.
constexpr std::size_t k_max_growth = 3;

// Steps 1 to 6 in one pass: invisibles removed, controls spaced, joiners judged by their
// neighbours, white space reshaped. Leading white space is left out here already (step 9), which no
// later step can tell from a trimmed start. Invalid input is read as U+FFFD.
void strip_and_reshape(std::string_view text, const OutputProfile& profile, Writer& out) {
  Classifier classify;
  const bool contextual = profile.zwj == JoinerRule::contextual;
  bool in_run = false;    // the last thing written closed a run that must not grow
  char32_t previous = 0;  // the last character that survived steps 1 to 4
  bool has_previous = false;
  auto white = [&](const char* spaces, std::size_t n, bool run) {
    if (!out.empty() && !(run && in_run)) out.bytes(spaces, n);
    in_run = run;
  };
  for (std::size_t i = 0; i < text.size();) {
    // A run of printable ASCII needs no decision: copy it whole.
    std::size_t run = i;
    while (run < text.size() && static_cast<unsigned char>(text[run]) - 0x21u < 0x7Fu - 0x21u) ++run;
    if (run > i) {
      out.bytes(text.data() + i, run - i);
      previous = static_cast<unsigned char>(text[run - 1]);
      has_previous = true;
      in_run = false;
      i = run;
      continue;
    }
    const text::Utf8Char d = char_at(text, i);
    const std::size_t at = i;
    i += d.length;
    char32_t c = d.value;
    switch (classify(c)) {
      case k_remove:
        continue;
      case k_space:
        c = U' ';
        break;
      case k_joiner: {
        if (!contextual) continue;
        const bool after_non_ascii = has_previous && previous > 0x7F;
        previous = c;
        has_previous = true;
        if (!after_non_ascii) continue;
        const auto next = next_survivor(classify, text, i);
        if (!next || *next <= 0x7F) continue;
        in_run = false;
        out.bytes(text.data() + at, d.length);
        continue;
      }
      default:
        break;
    }
    previous = c;
    has_previous = true;
    if (profile.collapse) {
      if (is_js_whitespace(c)) {
        white(" ", 1, true);
        continue;
      }
    } else if (c == '\r' || c == '\n') {
      white(" ", 1, true);
      continue;
    } else if (c == '\t') {
      white("  ", 2, false);
      continue;
    } else if (is_js_whitespace(c)) {
      if (!out.empty()) out.code_point(c);
      in_run = false;
      continue;
    }
    in_run = false;
    if (c == text::k_replacement_character)
      out.code_point(c);  // also stands for bytes that were not UTF-8
    else
      out.bytes(text.data() + at, d.length);
  }
}

bool starts_with_whitespace(std::string_view text, std::size_t at) {
  if (at >= text.size()) return false;
  const text::Utf8Char d = char_at(text, at);
  return d.value != text::k_replacement_character && is_js_whitespace(d.value);
}

bool ends_with_whitespace(std::string_view text, std::size_t end) {
  if (end == 0) return false;
  std::size_t begin = end - 1;
  while (begin > 0 && end - begin < 4 && morvik::text::is_utf8_continuation(text[begin])) --begin;
  const text::Utf8Char d = char_at(text, begin);
  return begin + d.length == end && d.value != text::k_replacement_character && is_js_whitespace(d.value);
}

// Steps 7 and 8: structure characters neutralised, curly double quotes straightened.
void write_structure(std::string_view in, const OutputProfile& profile, Writer& out) {
  const std::size_t n = in.size();
  const bool fullwidth = profile.apparatus == Apparatus::fullwidth;
  const bool escape = profile.apparatus == Apparatus::escape;
  // Bytes that may start something to change; every other byte is copied in runs.
  static constexpr auto special = [] {
    std::array<bool, 256> t{};
    for (const unsigned char c : std::string_view("\xE2*`[]_#<>|")) t[c] = true;
    return t;
  }();
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t run = i;
    while (run < n && !special[static_cast<unsigned char>(in[run])]) ++run;
    if (run > i) {
      out.bytes(in.data() + i, run - i);
      i = run;
      if (i == n) break;
    }
    const char ch = in[i];
    switch (ch) {
      case '\xE2':
        if (profile.quotes && i + 2 < n && in[i + 1] == '\x80' && (in[i + 2] == '\x9C' || in[i + 2] == '\x9D')) {
          out.bytes("\xE2\x80\xB3", 3);
          i += 2;
          continue;
        }
        break;
      case '*':
      case '`':
      case '[':
      case ']':
        if (escape) {
          out.byte('\\');
          out.byte(ch);
          continue;
        }
        break;
      case '_':
        if (escape && i + 1 < n && in[i + 1] == '_') {
          out.bytes("\\_\\_", 4);
          ++i;
          continue;
        }
        break;
      case '#':
        if (escape) {
          std::size_t end = i;
          while (end < n && in[end] == '#') ++end;
          const std::size_t run = end - i;
          if (run <= 6 && (i == 0 || ends_with_whitespace(in, i)) && starts_with_whitespace(in, end)) out.byte('\\');
          for (std::size_t k = 0; k < run; ++k) out.byte('#');
          i = end - 1;
          continue;
        }
        break;
      case '<':
      case '>':
      case '|':
        if (escape) {
          out.code_point(fullwidth_twin(static_cast<unsigned char>(ch)));
          continue;
        }
        break;
      default:
        break;
    }
    if (fullwidth) {
      if (const char32_t twin = fullwidth_twin(static_cast<unsigned char>(ch))) {
        out.code_point(twin);
        continue;
      }
    }
    out.byte(ch);
  }
}

// Step 10: keep the first `bound` UTF-16 code units, never half a surrogate pair, and mark the cut.
void cut_to_bound(std::string& text, std::size_t bound) {
  std::size_t units = 0;
  std::size_t keep = 0;  // bytes of the prefix within the bound
  for (std::size_t i = 0; i < text.size();) {
    const text::Utf8Char d = text::decode_utf8_at(text, i);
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
  if (c < 0x80) return false;
  for (const auto& [lo, hi] : char_tables().all_invisible)
    if (c >= lo && c <= hi) return true;
  return false;
}

std::string escape_human_text(std::string_view text, const OutputProfile& profile, std::optional<std::size_t> bound) {
  const bool structure = profile.apparatus != Apparatus::none || profile.quotes;
  // The intermediate text lives in a buffer each thread keeps, so long texts cost no fresh pages.
  thread_local std::string reshaped;
  std::string out;
  std::string& first = structure ? reshaped : out;
  first.resize_and_overwrite(text.size() * k_max_growth, [&](char* p, std::size_t) {
    Writer w(p);
    strip_and_reshape(text, profile, w);
    return w.size();
  });
  if (structure) {
    out.resize_and_overwrite(reshaped.size() * k_max_growth, [&](char* p, std::size_t) {
      Writer w(p);
      write_structure(reshaped, profile, w);
      return w.size();
    });
    if (reshaped.capacity() > (1u << 24)) std::string().swap(reshaped);  // keep no giant buffer around
  }
  out.resize(js_trim_end(out).size());
  if (bound) cut_to_bound(out, *bound);
  return out;
}

std::string_view apparatus_form_text(ApparatusForm form) {
  switch (form) {
    case ApparatusForm::unchanged:
      return "unchanged";
    case ApparatusForm::backslash_escaped:
      return "backslash-escaped";
    case ApparatusForm::full_width:
      return "full-width";
    case ApparatusForm::backslash_escaped_and_full_width:
      return "backslash-escaped and full-width";
    case ApparatusForm::varies_by_context:
      return "varies by context";
    case ApparatusForm::straight_double_prime:
      return "rewritten to a straight double-prime (\u2033)";
  }
  return "varies by context";
}

ApparatusForm apparatus_form(std::string_view ch, std::string_view out) {
  if (ch.empty()) return ApparatusForm::varies_by_context;
  const char32_t c = text::decode_utf8_at(ch, 0).value;
  const bool curly = c == 0x201C || c == 0x201D;
  char32_t twin_char = curly ? 0x2033 : fullwidth_twin(c);
  std::string twin;
  if (twin_char) text::append_utf8(twin, twin_char);

  bool folded = false;
  std::size_t at = std::string_view::npos;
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

std::vector<ApparatusStage> probe_escaping_rules() {
  struct Probe {
    std::string_view ch;
    std::vector<std::string_view> texts;
  };
  const std::vector<Probe> probes = {
      {"<", {"a<b"}},           {">", {"a>b"}},           {"`", {"a`b"}},
      {"|", {"a|b"}},           {"*", {"a*b"}},           {"#", {"a#b", "#h", "a # b"}},
      {"[", {"a[b"}},           {"]", {"a]b"}},           {"_", {"a_b", "__x__"}},
      {"\u201C", {"a\u201Cb"}}, {"\u201D", {"a\u201Db"}},
  };
  std::vector<ApparatusStage> rows;
  for (const Probe& probe : probes) {
    std::set<ApparatusForm> stored_forms;
    std::set<ApparatusForm> shown_forms;
    bool agree = true;
    for (const std::string_view text : probe.texts) {
      const std::string stored = escape_human_text(text, profiles::capture);
      const std::string shown = escape_human_text(stored, profiles::surface);
      stored_forms.insert(apparatus_form(probe.ch, stored));
      shown_forms.insert(apparatus_form(probe.ch, shown));
      agree = agree && stored == shown;
    }
    auto single = [](const std::set<ApparatusForm>& forms) {
      return forms.size() == 1 ? *forms.begin() : ApparatusForm::varies_by_context;
    };
    rows.push_back(
        ApparatusStage{std::string(probe.ch), std::string(probe.ch), single(stored_forms), single(shown_forms), agree});
  }
  return rows;
}

std::vector<ApparatusStage> escaping_rules_table() {
  // What probe_escaping_rules measures, written out: measuring it reads full-width forms, whose
  // classes come from the Unicode tables, which a request rendering a block would load for it alone.
  using F = ApparatusForm;
  const auto row = [](std::string_view ch, F stored, F shown, bool agree) {
    return ApparatusStage{std::string(ch), std::string(ch), stored, shown, agree};
  };
  return {row("<", F::full_width, F::full_width, true),
          row(">", F::full_width, F::full_width, true),
          row("`", F::backslash_escaped, F::backslash_escaped_and_full_width, false),
          row("|", F::full_width, F::full_width, true),
          row("*", F::backslash_escaped, F::backslash_escaped_and_full_width, false),
          row("#", F::varies_by_context, F::varies_by_context, false),
          row("[", F::backslash_escaped, F::backslash_escaped_and_full_width, false),
          row("]", F::backslash_escaped, F::backslash_escaped_and_full_width, false),
          row("_", F::varies_by_context, F::varies_by_context, true),
          row("\u201C", F::unchanged, F::straight_double_prime, false),
          row("\u201D", F::unchanged, F::straight_double_prime, false)};
}

std::string neutral(std::string_view text, std::size_t limit) {
  return escape_human_text(text, profiles::label, limit);
}

std::string fill_in_list(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string out;
  auto next = values.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && next != values.end()) {
      out += *next++;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

}  // namespace morvik::engine
