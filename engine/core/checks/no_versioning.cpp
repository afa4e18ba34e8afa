#include "engine/core/checks/no_versioning.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "engine/core/checks/reference_graph.hpp"
#include "engine/core/js/js_text.hpp"
#include "engine/core/ledger/unicode.hpp"

namespace morvik::engine {
namespace {

struct OutsideName {
  std::string_view name;
  std::string_view kind;
};

constexpr std::array<OutsideName, 66> k_outside_names{{
    {"node", "runtime"},
    {"deno", "runtime"},
    {"bun", "runtime"},
    {"dotnet", "runtime"},
    {"npm", "package-manager"},
    {"pnpm", "package-manager"},
    {"yarn", "package-manager"},
    {"python", "language"},
    {"ruby", "language"},
    {"php", "language"},
    {"go", "language"},
    {"rust", "language"},
    {"java", "language"},
    {"ecmascript", "language"},
    {"postgres", "database"},
    {"postgresql", "database"},
    {"mysql", "database"},
    {"mariadb", "database"},
    {"sqlite", "database"},
    {"redis", "database"},
    {"mongo", "database"},
    {"mongodb", "database"},
    {"nginx", "server"},
    {"apache", "server"},
    {"docker", "container-platform"},
    {"kubernetes", "container-platform"},
    {"k8s", "container-platform"},
    {"terraform", "build-tool"},
    {"next", "framework"},
    {"nuxt", "framework"},
    {"react", "framework"},
    {"vue", "framework"},
    {"angular", "framework"},
    {"svelte", "framework"},
    {"vite", "build-tool"},
    {"webpack", "build-tool"},
    {"esbuild", "build-tool"},
    {"stripe", "vendor-sdk"},
    {"openai", "vendor-sdk"},
    {"anthropic", "vendor-sdk"},
    {"supabase", "vendor-sdk"},
    {"aws", "cloud-platform"},
    {"gcp", "cloud-platform"},
    {"azure", "cloud-platform"},
    {"ubuntu", "operating-system"},
    {"debian", "operating-system"},
    {"alpine", "operating-system"},
    {"graphql", "protocol"},
    {"grpc", "protocol"},
    {"http", "protocol"},
    {"oauth", "standard"},
    {"tls", "protocol"},
    {"ssl", "protocol"},
    {"ip", "protocol"},
    {"snmp", "protocol"},
    {"ldap", "protocol"},
    {"smb", "protocol"},
    {"nfs", "protocol"},
    {"ssh", "protocol"},
    {"dhcp", "protocol"},
    {"icmp", "protocol"},
    {"igmp", "protocol"},
    {"ntp", "protocol"},
    {"ospf", "protocol"},
    {"l2tp", "protocol"},
    {"uuid", "standard"},
}};

// ASCII by table: what the grammar asks of a byte. Bytes beyond ASCII are none of these.
enum : unsigned char { k_letter = 1, k_digit = 2, k_roman = 4, k_word = 8, k_space = 16 };
constexpr std::array<unsigned char, 256> k_ascii = [] {
  std::array<unsigned char, 256> t{};
  for (int c = 'a'; c <= 'z'; ++c) t[c] = t[c - 'a' + 'A'] = k_letter | k_word;
  for (int c = '0'; c <= '9'; ++c) t[c] = k_digit | k_word;
  for (const char c : std::string_view("ivxIVX")) t[static_cast<unsigned char>(c)] |= k_roman;
  for (const char c : std::string_view(".-_/:")) t[static_cast<unsigned char>(c)] = k_word;
  for (const char c : std::string_view("\t\n\v\f\r ")) t[static_cast<unsigned char>(c)] = k_space;
  return t;
}();
unsigned char ascii_class(char c) { return k_ascii[static_cast<unsigned char>(c)]; }

// What a byte is to the version forms: a digit, one of the Roman letters i, v and x, a "v" or a "k"
// (one of which every version marker holds), or a byte beyond ASCII.
enum : unsigned char { k_v_digit = 1, k_v_roman = 2, k_v_v = 4, k_v_k = 8, k_v_high = 16 };
constexpr std::array<unsigned char, 256> k_version_bytes = [] {
  std::array<unsigned char, 256> t{};
  for (char c = '0'; c <= '9'; ++c) t[static_cast<unsigned char>(c)] = k_v_digit;
  for (const char c : std::string_view("ixIX")) t[static_cast<unsigned char>(c)] = k_v_roman;
  for (const char c : std::string_view("vV")) t[static_cast<unsigned char>(c)] = k_v_v | k_v_roman;
  for (const char c : std::string_view("kK")) t[static_cast<unsigned char>(c)] = k_v_k;
  for (std::size_t c = 0x80; c < 0x100; ++c) t[c] = k_v_high;
  return t;
}();

bool is_letter(char c) { return (ascii_class(c) & k_letter) != 0; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return (ascii_class(c) & (k_letter | k_digit)) != 0; }
bool is_roman_letter(char c) { return (ascii_class(c) & k_roman) != 0; }
char lower(char c) { return is_letter(c) ? static_cast<char>(c | 0x20) : c; }

// `text` equals `word` (lower case), ASCII case ignored.
bool equals_lowered(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (lower(text[i]) != word[i]) return false;
  return true;
}

std::string unicode_lower(std::string_view text) { return ledger::to_utf8(ledger::to_lower(ledger::to_text(text))); }

bool is_digits(std::string_view text) { return !text.empty() && std::ranges::all_of(text, is_digit); }
bool is_number(std::string_view text) { return is_digits(text) || is_roman_numeral(text); }

// `text` begins with `prefix` (lower case; ASCII case ignored) and the rest is a number.
bool marker_then_number(std::string_view text, std::string_view prefix) {
  if (text.size() <= prefix.size() || !equals_lowered(text.substr(0, prefix.size()), prefix)) return false;
  return is_number(text.substr(prefix.size()));
}

// A "v" or "V" with a digit right after it: the only shape a fused pin's version can take.
bool has_version_digits(std::string_view word) {
  for (std::size_t i = 0; i + 1 < word.size(); ++i)
    if ((word[i] == 'v' || word[i] == 'V') && is_digit(word[i + 1])) return true;
  return false;
}

bool is_separator(char32_t c) { return c == '-' || c == '_' || is_js_whitespace(c); }

struct Word {
  std::string text;
  std::size_t start, end;  // bytes
};

std::vector<Word> words_of(std::string_view text) {
  std::vector<Word> words;
  std::size_t at = 0, start = std::string_view::npos;
  while (at < text.size()) {
    const auto c = text::decode_utf8_at(text, at);
    if (is_separator(c.value)) {
      if (start != std::string_view::npos) words.push_back({std::string(text.substr(start, at - start)), start, at});
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
    at += c.length;
  }
  if (start != std::string_view::npos) words.push_back({std::string(text.substr(start)), start, text.size()});
  return words;
}

// Every version form and every pin holds an ASCII digit or a Roman numeral (two or more of i, v
// and x in a row), and a "v" or a "k" in either case: each begins with or holds "v", "ver", "rev"
// or "mk"/"mark", or pairs a number with one of those words. A word with neither is judged without
// tokenizing it.
bool is_version_letter(char c) { return c == 'v' || c == 'V' || c == 'k' || c == 'K'; }

bool could_hold_version(std::string_view word) {
  if (std::ranges::none_of(word, is_version_letter)) return false;
  std::size_t run = 0;
  for (const char c : word) {
    if (is_digit(c)) return true;
    run = is_roman_letter(c) ? run + 1 : 0;
    if (run >= 2) return true;
  }
  return false;
}

std::string quoted(std::string_view token, bool bounded) {
  return json_quote(bounded ? clip_for_message(token) : token);
}

bool is_declared(std::string_view token, const std::vector<DeclaredName>& declared) {
  return std::ranges::any_of(declared, [&](const DeclaredName& d) { return d.name == token; });
}

enum class Scope { name, compound };

// The shared verdict on one ordinary token: a finding, a declared match, or nothing.
void judge_token(const std::string& token, bool last, Scope scope, const std::vector<DeclaredName>& declared,
                 const std::string& evidence, std::vector<std::pair<std::string, std::string>>& findings,
                 std::vector<std::pair<std::string, std::string>>& matches) {
  // Every version form, version tail and fused head holds a "v" or a "k" in either case.
  if (std::ranges::none_of(token, is_version_letter)) return;
  const char* const where = scope == Scope::name ? "the governed name" : "a compound";
  if (const auto cls = version_token_class(token)) {
    if (is_declared(token, declared))
      matches.emplace_back(token, evidence);
    else if (last)
      findings.emplace_back(*cls + " (terminal in " + where + " \u2014 declare the exact complete token " +
                                quoted(token, false) + " in legitimateNames if it names a real identity)",
                            evidence);
    else
      findings.emplace_back(*cls + " (heads a compound \u2014 declare it in legitimateNames if it is a product name)",
                            evidence);
  } else if (const auto tail = identifier_version_tail_class(token)) {
    if (!last) return;
    if (is_declared(token, declared))
      matches.emplace_back(token, evidence);
    else if (scope == Scope::name)
      findings.emplace_back(*tail + " (terminal in the governed name \u2014 declaring the complete token " +
                                quoted(token, true) +
                                " in legitimateNames clears it if it names a real technical identity; declaring only "
                                "its version tail cannot)",
                            evidence);
    else
      findings.emplace_back(*tail + " (identifier junction \u2014 declaring the complete token " + quoted(token, true) +
                                " in legitimateNames clears it if it names a real technical identity)",
                            evidence);
  } else if (is_fused_version_head(token)) {
    if (is_declared(token, declared))
      matches.emplace_back(token, evidence);
    else
      findings.emplace_back(
          "identifier-V-integer (a version-shaped head fused onto an identifier \u2014 declaring the "
          "complete token " +
              quoted(token, true) + " in legitimateNames clears it if it names a real identity)",
          evidence);
  }
}

}  // namespace

std::string json_quote(std::string_view text) {
  std::string out;
  push_json_string(out, text);
  return out;
}

std::string clip_for_message(std::string_view text) {
  if (utf16_length(text) <= 40) return std::string(text);
  return std::string(text::utf16_prefix(text, 40)) + "\u2026";
}

std::string_view skip_utf16_units(std::string_view text, std::size_t n) {
  std::size_t units = 0, at = 0;
  while (at < text.size() && units < n) {
    const auto c = text::decode_utf8_at(text, at);
    units += c.value > 0xFFFF ? 2 : 1;
    at += c.length;
  }
  return text.substr(at);
}

bool is_roman_numeral(std::string_view text) {
  if (text.size() < 2 || !std::ranges::all_of(text, is_roman_letter)) return false;
  // Up to three x, then ix, iv, or an optional v and up to three i.
  std::size_t at = 0;
  while (at < 3 && at < text.size() && lower(text[at]) == 'x') ++at;
  std::string_view rest = text.substr(at);
  if (equals_lowered(rest, "ix") || equals_lowered(rest, "iv")) return true;
  if (!rest.empty() && lower(rest[0]) == 'v') rest.remove_prefix(1);
  return rest.size() <= 3 && std::ranges::all_of(rest, [](char c) { return lower(c) == 'i'; });
}

bool is_v_integer(std::string_view text) {
  if (text.size() < 2 || (text[0] != 'v' && text[0] != 'V')) return false;
  const std::string_view rest = text.substr(1);
  std::size_t k = 0;
  while (k < rest.size() && is_digit(rest[k])) ++k;
  if (k > 0 && (k == rest.size() || (k + 1 == rest.size() && is_letter(rest[k])))) return true;
  return rest.size() >= 2 && is_roman_numeral(rest);
}

bool is_rev_integer(std::string_view text) {
  return marker_then_number(text, "revision") || marker_then_number(text, "rev");
}

std::optional<std::string> version_token_class(std::string_view token) {
  if (is_digits(token) || is_roman_numeral(token)) return std::nullopt;
  if (is_v_integer(token)) return "v-integer";
  for (std::string_view p : {"ver", "vers", "version"})
    if (marker_then_number(token, p)) return "version-integer";
  for (std::string_view p : {"mk", "mk-", "mark", "mark-"})
    if (marker_then_number(token, p)) return "mk-integer";
  if (is_rev_integer(token)) return "rev-integer";
  return std::nullopt;
}

std::optional<std::string> identifier_version_tail_class(std::string_view token) {
  if (token.empty() || !is_letter(token[0])) return std::nullopt;
  std::size_t v = 0, mk = 0, rev = 0;
  for (std::size_t p = 1; p < token.size(); ++p) {
    if (!is_alnum(token[p - 1])) break;
    const std::string_view suffix = token.substr(p);
    if (!v && is_v_integer(suffix)) v = suffix.size();
    if (!mk && (marker_then_number(suffix, "mk") || marker_then_number(suffix, "mark"))) mk = suffix.size();
    if (!rev && is_rev_integer(suffix)) rev = suffix.size();
  }
  std::optional<std::string> choice;
  std::size_t length = 0;
  if (mk) choice = "mk-integer", length = mk;
  if (v && (!choice || v >= length)) choice = "identifier-V-integer", length = v;
  if (rev && (!choice || rev > length)) choice = "rev-integer", length = rev;
  if (choice == "identifier-V-integer") {
    std::size_t run = 0;
    while (run < token.size() && is_roman_letter(token[token.size() - 1 - run])) ++run;
    if (run > 0 && is_roman_numeral(token.substr(token.size() - run)) && run >= length) return std::nullopt;
  }
  return choice;
}

bool is_fused_version_head(std::string_view token) {
  if (token.empty() || is_digits(token) || is_roman_numeral(token)) return false;
  if (token[0] != 'v' && token[0] != 'V') return false;
  const std::string_view rest = token.substr(1);
  if (token.size() >= 3 && std::ranges::all_of(rest, is_roman_letter)) return true;
  std::size_t k = 0;
  while (k < rest.size() && is_digit(rest[k])) ++k;
  return k > 0 && k < rest.size() && is_letter(rest[k]) && std::all_of(rest.begin() + k, rest.end(), is_alnum);
}

std::optional<std::string> terminal_pair_class(std::string_view first, std::string_view second) {
  if (!is_digits(second) && !is_roman_numeral(second)) return std::nullopt;
  if (first == "v") return "v-integer";
  for (std::string_view w : {"ver", "vers", "version"})
    if (equals_lowered(first, w)) return "version-integer";
  for (std::string_view w : {"mk", "mark"})
    if (equals_lowered(first, w)) return "mk-integer";
  for (std::string_view w : {"rev", "revision"})
    if (equals_lowered(first, w)) return "rev-integer";
  return std::nullopt;
}

bool is_semver_pin(std::string_view text, std::size_t bound) {
  if (text.empty() || (text[0] != 'v' && text[0] != 'V')) return false;
  std::size_t parts = 0;
  for (std::size_t start = 1;;) {
    const std::size_t dot = text.find('.', start);
    const std::string_view part =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (!is_digits(part)) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts > bound;
}

std::optional<std::string> external_pin_category(std::string_view word) {
  const std::string l = unicode_lower(word);
  for (const OutsideName& row : k_outside_names)
    if (row.name == l) return std::string(row.kind);
  if (word.size() > 3 && equals_lowered(word.substr(word.size() - 3), ".js")) {
    const std::string_view before = word.substr(0, word.size() - 3);
    if (!before.empty() && is_letter(before[0]) && std::ranges::all_of(before, is_alnum)) return "framework";
  }
  return std::nullopt;
}

std::pair<std::string, std::string> split_extension(std::string_view text) {
  const std::size_t dot = text.rfind('.');
  if (dot == std::string_view::npos) return {std::string(text), ""};
  const std::string_view candidate = text.substr(dot + 1);
  if (candidate.empty() || candidate.size() > 6 || !is_letter(candidate[0]) ||
      !std::ranges::all_of(candidate, is_alnum))
    return {std::string(text), ""};
  if (version_token_class(candidate) || identifier_version_tail_class(candidate)) return {std::string(text), ""};
  return {std::string(text.substr(0, dot)), "." + std::string(candidate)};
}

std::vector<NameToken> tokenize_name(std::string_view text, const std::vector<std::string>& context) {
  const std::vector<Word> words = words_of(text);
  const auto whitespace_gap = [&](std::size_t i) {
    const std::string_view gap = text.substr(words[i - 1].end, words[i].start - words[i - 1].end);
    return gap.find_first_of("-_") == std::string_view::npos;
  };
  std::vector<NameToken> tokens;
  tokens.reserve(words.size() + 2);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i].text;
    if (is_semver_pin(w, 1)) {
      tokens.push_back({w, std::nullopt, std::nullopt, "semver-pin"});
      continue;
    }
    bool fused = false;
    const std::string lw = has_version_digits(w) ? unicode_lower(w) : std::string();
    for (const OutsideName& row : k_outside_names) {
      if (lw.empty()) break;
      if (row.kind != "protocol" && row.kind != "standard") continue;
      if (lw.size() < row.name.size() || !lw.starts_with(row.name)) continue;
      const std::string_view rest = skip_utf16_units(w, row.name.size());
      if (!is_semver_pin(rest, 0)) continue;
      tokens.push_back({w, std::string(row.name), std::string(rest), "fused-pin"});
      fused = true;
      break;
    }
    if (fused) continue;
    // A v-integer begins with "v" or "V".
    if ((w[0] == 'v' || w[0] == 'V') && version_token_class(w) == "v-integer" &&
        (i + 1 == words.size() || whitespace_gap(i + 1))) {
      std::vector<std::string> c;
      if (i == 0) {
        c.assign(context.size() > 2 ? context.end() - 2 : context.begin(), context.end());
      } else if (whitespace_gap(i)) {
        if (i == 1 && !context.empty()) c.push_back(context.back());
        if (i >= 2 && whitespace_gap(i - 1)) c.push_back(words[i - 2].text);
        c.push_back(words[i - 1].text);
      }
      if (!c.empty()) {
        const std::string& l = c.back();
        std::optional<std::string> name;
        if (!l.empty() && external_pin_category(l)) {
          name = l;
        } else if (const std::string ll = unicode_lower(l);
                   (ll == "api" || ll == "sdk" || ll == "cli") && c.size() >= 2) {
          const std::string& p = c[c.size() - 2];
          if (!p.empty() && external_pin_category(p)) name = p + " " + l;
        }
        if (name) {
          tokens.push_back({w, name, std::nullopt, "runtime-pin"});
          continue;
        }
      }
    }
    std::size_t start = 0;
    while (start <= w.size()) {
      const std::size_t dot = std::min(w.find('.', start), w.size());
      if (dot > start) tokens.push_back({w.substr(start, dot - start), std::nullopt, std::nullopt, "token"});
      start = dot + 1;
    }
  }
  return tokens;
}

NameAnalysis analyse_name(std::string_view name, bool folder) {
  NameAnalysis a{.given = std::string(name), .governed = normalize_governed_name(name)};
  std::string text = folder ? a.governed : split_extension(a.governed).first;
  std::size_t digits = 0;
  while (digits < text.size() && is_digit(text[digits])) ++digits;
  if (digits > 0 && digits < text.size() && (text[digits] == '-' || text[digits] == '_')) text.erase(0, digits + 1);
  a.tokens = tokenize_name(text, {});
  for (const NameToken& t : a.tokens) a.texts.push_back(t.text);
  return a;
}

NameAssessment assess_name_tokens(const NameAnalysis& analysis, const std::vector<DeclaredName>& declared) {
  NameAssessment out;
  for (std::size_t i = 0; i < analysis.tokens.size(); ++i)
    if (analysis.tokens[i].kind == "token")
      judge_token(analysis.tokens[i].text, i + 1 == analysis.tokens.size(), Scope::name, declared, analysis.given,
                  out.findings, out.declared);
  if (analysis.texts.size() >= 2)
    if (const auto cls = terminal_pair_class(analysis.texts[analysis.texts.size() - 2], analysis.texts.back()))
      out.findings.emplace_back(*cls + " (terminal pair in the governed name)", analysis.given);
  return out;
}

void assess_compound(std::string_view compound, const std::vector<std::string>& context, const std::string& where,
                     const std::vector<DeclaredName>& declared, LineAssessment& out) {
  if (!could_hold_version(compound)) return;
  // A release tag ("v1.2", "v2.3.4") is one word that reads as a pin of its own: it has no
  // extension, no token to judge and no pair, and gives nothing.
  if (is_semver_pin(compound, 1)) return;
  const std::string stem = split_extension(compound).first;
  if (stem.empty()) return;
  const std::vector<NameToken> tokens = tokenize_name(stem, context);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const NameToken& t = tokens[i];
    if (t.kind == "runtime-pin") {
      out.pins.push_back({t.name.value_or(context.empty() ? "?" : context.back()), t.text, where, "runtime-pin"});
    } else if (t.kind == "fused-pin") {
      out.pins.push_back({t.name.value_or("?"), t.version.value_or(t.text), where, "fused-pin"});
    } else if (t.kind == "token") {
      const auto cls = tokens.size() == 1 ? version_token_class(t.text) : std::nullopt;
      if (cls && !is_declared(t.text, declared))
        out.findings.emplace_back(*cls, t.text);
      else
        judge_token(t.text, i + 1 == tokens.size(), Scope::compound, declared, where, out.findings, out.declared);
    }
  }
  if (tokens.size() >= 2)
    if (const auto cls = terminal_pair_class(tokens[tokens.size() - 2].text, tokens.back().text))
      out.findings.emplace_back(*cls + " (joined pair)", where);
}

bool line_could_hold_version(std::string_view line) {
  if (line.empty()) return false;
  // What each byte can contribute, gathered over the line in one pass: most lines are ASCII and
  // hold no "v" or "k", or no digit and no two of i, v and x in a row, and are told apart there.
  constexpr unsigned char digit = k_v_digit, roman = k_v_roman, letter = k_v_v | k_v_k, high = k_v_high;
  const auto& k_classes = k_version_bytes;
  // A line of ASCII without "v" and "k" is told apart eight bytes at a time: a byte beyond ASCII
  // sets its top bit, and "v" or "k" in either case is the byte that, with 0x20 set, equals "v" or
  // "k" (a word holds a zero byte exactly when (w - 0x01..01) & ~w & 0x80..80 is not zero).
  static constexpr std::uint64_t ones = 0x0101010101010101ULL, tops = 0x8080808080808080ULL;
  const auto has_zero_byte = [](std::uint64_t w) { return (w - ones) & ~w & tops; };
  std::uint64_t high_bits = 0, letters = 0;
  std::size_t at = 0;
  for (; at + 8 <= line.size(); at += 8) {
    std::uint64_t w = 0;
    std::memcpy(&w, line.data() + at, 8);
    high_bits |= w;
    const std::uint64_t folded = w | (0x20 * ones);
    letters |= has_zero_byte(folded ^ ('v' * ones)) | has_zero_byte(folded ^ ('k' * ones));
  }
  for (; at < line.size(); ++at) {
    const auto b = static_cast<unsigned char>(line[at]);
    high_bits |= b;
    letters |= (b | 0x20) == 'v' || (b | 0x20) == 'k';
  }
  if (!(high_bits & tops) && !letters) return false;
  // Beyond ASCII only a dash, a curly quote or an ellipsis is a character no normalisation turns
  // into a letter or digit; any other may be one.
  const auto inert = [](char32_t c) {
    return (c >= 0x2010 && c <= 0x2015) || (c >= 0x2018 && c <= 0x201F) || c == 0x2026;
  };
  if (!letters) {  // then only a character beyond ASCII can make the line worth scanning
    for (std::size_t i = 0; i < line.size();) {
      if (static_cast<unsigned char>(line[i]) < 0x80) {
        ++i;
        continue;
      }
      const auto c = text::decode_utf8_at(line, i);
      i += c.length;
      if (!inert(c.value)) return true;
    }
    return false;
  }
  unsigned char found = 0;
  for (const char c : line) found |= k_classes[static_cast<unsigned char>(c)];
  if (!(found & (letter | high))) return false;
  if (!(found & high) && (found & digit)) return true;
  if (!(found & (digit | roman | high))) return false;
  // Two of i, v and x in a row make a number.
  std::size_t run = 0;
  bool roman_run = false;
  for (std::size_t at = 0; at < line.size();) {
    const auto b = static_cast<unsigned char>(line[at]);
    if (b < 0x80) {
      ++at;
      run = (k_classes[b] & roman) ? run + 1 : 0;
      roman_run = roman_run || run >= 2;
      continue;
    }
    const auto c = text::decode_utf8_at(line, at);
    at += c.length;
    if (!inert(c.value)) return true;
    run = 0;
  }
  return (found & letter) && ((found & digit) || roman_run);
}

namespace {

using ledger::is_ascii;

// Whether an ASCII line's governed form differs from it: white space other than single spaces
// between words is collapsed and trimmed.
bool ascii_governed_differs(std::string_view line) {
  bool after_space = true;  // a leading space is trimmed
  for (const char c : line) {
    const bool space = (ascii_class(c) & k_space) != 0;
    if (space && (after_space || c != ' ')) return true;
    after_space = space;
  }
  return after_space && !line.empty();
}

// A gap between two words holds only white space.
bool blank_gap(std::string_view gap) {
  if (!is_ascii(gap)) return js_trim(gap).empty();
  return std::ranges::all_of(gap, [](char c) { return (ascii_class(c) & k_space) != 0; });
}

bool is_pair_head(std::string_view word) {
  if (word.empty() || word.size() > 8) return false;
  switch (lower(word[0])) {
    case 'v':
      return word == "v" || equals_lowered(word, "ver") || equals_lowered(word, "vers") ||
             equals_lowered(word, "version");
    case 'm':
      return equals_lowered(word, "mk") || equals_lowered(word, "mark");
    case 'r':
      return equals_lowered(word, "rev") || equals_lowered(word, "revision");
    default:
      return false;
  }
}

// What a word of a governed line can give its assessment. Every version form, pin and pair holds a
// "v" (v2, ver, rev, a release tag, a fused pin) or a "mk" or "mark", in either case, and a digit,
// or a run of two or more of i, v and x that ends a token (a Roman numeral), or else is such a
// marker word before a numbered word. A word with none of these is passed over without tokenizing
// it.
enum class WordMark { none, numbered, marker };

WordMark word_mark(std::string_view word) {
  // What the word's bytes are, gathered in one pass: most words hold no "v" and no "k" and are
  // told apart there, and most of the others by a digit.
  unsigned seen = 0;
  for (const char c : word) seen |= k_version_bytes[static_cast<unsigned char>(c)];
  if (!(seen & (k_v_v | k_v_k))) return WordMark::none;
  // A "k" marks the word only after "m" or "mar" ("mk", "mark").
  bool marker = (seen & k_v_v) != 0;
  for (std::size_t i = 1; !marker && i < word.size(); ++i)
    marker = lower(word[i]) == 'k' &&
             (lower(word[i - 1]) == 'm' || (i >= 3 && equals_lowered(word.substr(i - 3, 3), "mar")));
  if (!marker) return WordMark::none;
  if (seen & k_v_digit) return WordMark::numbered;
  // A run of two or more of i, v and x that ends a token is a Roman numeral.
  std::size_t run = 0;
  for (std::size_t i = 0; i < word.size(); ++i) {
    run = is_roman_letter(word[i]) ? run + 1 : 0;
    if (run >= 2 && (i + 1 == word.size() || !is_alnum(word[i + 1]))) return WordMark::numbered;
  }
  return WordMark::marker;
}

// A release tag ("v1.2", "v2.3.4") is numbered but gives nothing: it is no compound to judge (see
// assess_compound), no route and no pair head.
bool numbered_word_matters(std::string_view word) { return !is_semver_pin(word, 1); }

bool word_may_matter(std::string_view word, std::string_view next) {
  const WordMark mark = word_mark(word);
  if (mark == WordMark::numbered) return numbered_word_matters(word);
  return mark == WordMark::marker && is_pair_head(word) && is_number(next);
}

// A run of word characters trimmed as a line's words are: of dots, dashes and colons at its start,
// and of those and slashes at its end.
std::string_view trimmed_word(std::string_view run) {
  std::size_t b = 0, e = run.size();
  while (b < e && (run[b] == '.' || run[b] == '-' || run[b] == ':')) ++b;
  while (e > b && (run[e - 1] == '.' || run[e - 1] == '-' || run[e - 1] == '/' || run[e - 1] == ':')) --e;
  return run.substr(b, e - b);
}

bool is_word_char(char c) { return (ascii_class(c) & k_word) != 0; }

// The first word of `text`, or nothing.
std::string_view first_word(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    if (!is_word_char(text[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && is_word_char(text[end])) ++end;
    if (const std::string_view word = trimmed_word(text.substr(at, end - at)); !word.empty()) return word;
    at = end;
  }
  return {};
}

// The offset of the first "v" or "k", in either case, at or after `from`; text.size() when none.
std::size_t next_marker_letter(std::string_view text, std::size_t from) {
  std::size_t at = from;
#if defined(__SSE2__)
  const __m128i lower_bit = _mm_set1_epi8(0x20), v = _mm_set1_epi8('v'), k = _mm_set1_epi8('k');
  const auto hits = [&](std::size_t p) {
    const __m128i folded = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + p)), lower_bit);
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(folded, v), _mm_cmpeq_epi8(folded, k))));
  };
  for (; at + 16 <= text.size(); at += 16)
    if (const unsigned mask = hits(at); mask != 0) return at + static_cast<std::size_t>(__builtin_ctz(mask));
  // The last bytes are looked at with the sixteen that end the text, those before `at` left out.
  if (at < text.size() && text.size() >= 16) {
    const std::size_t last = text.size() - 16;
    const unsigned mask = hits(last) >> (at - last);
    return mask != 0 ? at + static_cast<std::size_t>(__builtin_ctz(mask)) : text.size();
  }
#endif
  while (at < text.size() && (text[at] | 0x20) != 'v' && (text[at] | 0x20) != 'k') ++at;
  return at;
}

// Whether a run of two or more of i, v and x in `run` ends a token: a byte other than a letter or
// digit follows it, or nothing does.
bool ends_in_roman_token(std::string_view run) {
  std::size_t roman = 0;
  for (const char ch : run) {
    const unsigned char c = ascii_class(ch);
    if (c & k_roman) {
      ++roman;
      continue;
    }
    if (roman >= 2 && !(c & (k_letter | k_digit))) return true;
    roman = 0;
  }
  return roman >= 2;
}

// Whether the word around the "v" or "k" at `at` may matter (word_may_matter); `end` is set past
// what was looked at. A "k" marks a word only after "m" or "mar". A marked word is numbered when it
// holds a digit, or a run of two or more of i, v and x that ends a token; it is a pair head only
// when it is at most eight letters long. One pass over its run of word characters tells the classes
// it holds and whether two of i, v and x stand in a row (what trimming takes off its ends is none of
// these), and only a word where they do has its runs looked at.
bool word_around_may_matter(std::string_view text, std::size_t at, std::size_t& end) {
  if (lower(text[at]) == 'k' && !(at > 0 && lower(text[at - 1]) == 'm') &&
      !(at >= 3 && equals_lowered(text.substr(at - 3, 3), "mar"))) {
    end = at + 1;
    return false;
  }
#if defined(__SSE2__)
  // Most words lie within the sixteen bytes from seven before the letter: their bounds, and whether
  // they hold a digit or a word character other than a letter or digit, are read from masks of
  // those bytes. A word that holds neither is letters alone, whose only token end is its own.
  if (text.size() >= 16) {
    const std::size_t from = std::min(at >= 7 ? at - 7 : 0, text.size() - 16);
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + from));
    // With 0x20 set a letter of either case is one from "a" to "z"; a byte beyond ASCII stays
    // negative, below every range. "-", ".", "/", the digits and ":" are 0x2D to 0x3A.
    const __m128i letter = ledger::ascii_bytes_within(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), 'a', 'z'),
                  digit = ledger::ascii_bytes_within(bytes, '0', '9');
    const __m128i other = _mm_or_si128(_mm_andnot_si128(digit, ledger::ascii_bytes_within(bytes, '-', ':')),
                                       _mm_cmpeq_epi8(bytes, _mm_set1_epi8('_')));
    const auto word = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(letter, digit), other)));
    const auto p = static_cast<unsigned>(at - from);
    const unsigned before = ~word & ((1U << p) - 1), after = ~word & 0xFFFFU & (~0U << p);
    const unsigned s = before != 0 ? 32U - static_cast<unsigned>(__builtin_clz(before)) : 0U;
    if (after != 0 && (s > 0 || from == 0)) {
      const auto e = static_cast<unsigned>(__builtin_ctz(after));
      end = from + e;
      const unsigned in_word = ((1U << e) - 1) & ~((1U << s) - 1);
      const std::string_view run = text.substr(from + s, e - s);
      if (static_cast<unsigned>(_mm_movemask_epi8(digit)) & in_word) return numbered_word_matters(trimmed_word(run));
      if (static_cast<unsigned>(_mm_movemask_epi8(other)) & in_word) {
        if (ends_in_roman_token(run)) return numbered_word_matters(trimmed_word(run));
        return is_pair_head(trimmed_word(run)) && is_number(first_word(text.substr(end)));
      }
      if (run.size() >= 2 && is_roman_letter(run.back()) && is_roman_letter(run[run.size() - 2]))
        return numbered_word_matters(run);
      return run.size() <= 8 && is_pair_head(run) && is_number(first_word(text.substr(end)));
    }
  }
#endif
  std::size_t b = at;
  while (b > 0 && is_word_char(text[b - 1])) --b;
  unsigned char seen = 0, pairs = 0, previous = 0;
  std::size_t e = b;
  for (; e < text.size(); ++e) {
    const unsigned char c = ascii_class(text[e]);
    if (!(c & k_word)) break;
    seen |= c;
    pairs |= previous & c;
    previous = c;
  }
  end = e;
  const std::string_view run = text.substr(b, e - b);
  if (seen & k_digit) return numbered_word_matters(trimmed_word(run));
  if ((pairs & k_roman) && ends_in_roman_token(run)) return numbered_word_matters(trimmed_word(run));
  // A pair head is a word of at most eight letters; with a letter at both ends none is trimmed.
  const bool untrimmed = is_letter(run.front()) && is_letter(run.back());
  if (untrimmed && run.size() > 8) return false;
  return is_pair_head(untrimmed ? run : trimmed_word(run)) && is_number(first_word(text.substr(e)));
}

// Whether any word of `text` may matter (word_may_matter). Only the words around a "v", or a "k"
// after "m" or "mar", are looked at, found sixteen bytes at a time.
bool any_word_may_matter(std::string_view text) {
  for (std::size_t at = next_marker_letter(text, 0); at < text.size(); at = next_marker_letter(text, at))
    if (word_around_may_matter(text, at, at)) return true;
  return false;
}

// What the words of a line are to its governed form, told from the line's own bytes.
enum class LineWords { nothing, something, unread };

// Whether a word of `line`'s governed form may matter, read in one pass over the line itself when
// it is plain: ASCII, with curly quotes, and en and em dashes that touch no word character. The
// governed form differs from such a line only in its white space and in reading each dash as "-",
// which then stands alone between words and is trimmed away, so its words are the line's own.
// `unread` for any other line, which only its governed form can tell. The bytes that ask for a look
// (a "v" or "k" in either case, a byte beyond ASCII) are found sixteen at a time.
LineWords plain_line_words(std::string_view line) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(line[at]); };
  std::size_t resume = 0;  // what is before it was looked at
  const std::size_t size = line.size();
  for (std::size_t block = 0; block < size; block += 32) {
    // The bytes of the 32 from `block` that ask for a look; the last of a line are read with those
    // that end it.
    unsigned mask = 0;
#if defined(__SSE2__)
    const auto wanted = [&](std::size_t from) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + from));
      const __m128i folded = _mm_or_si128(bytes, _mm_set1_epi8(0x20));
      return static_cast<unsigned>(
          _mm_movemask_epi8(_mm_or_si128(bytes, _mm_or_si128(_mm_cmpeq_epi8(folded, _mm_set1_epi8('v')),
                                                             _mm_cmpeq_epi8(folded, _mm_set1_epi8('k'))))));
    };
    if (size >= 32) {
      const std::size_t from = std::min(block, size - 32);
      mask = (wanted(from) | wanted(from + 16) << 16) >> (block - from);
    } else if (size >= 16) {  // then `block` is 0
      mask = wanted(0) | (wanted(size - 16) >> (32 - size)) << 16;
    } else
#endif
    {
      for (std::size_t i = 0; i < 32 && block + i < size; ++i) {
        const unsigned char c = byte(block + i);
        mask |= static_cast<unsigned>(c >= 0x80 || (c | 0x20) == 'v' || (c | 0x20) == 'k') << i;
      }
    }
    for (;;) {
      if (resume > block) mask &= resume - block >= 32 ? 0U : ~0U << (resume - block);
      if (mask == 0) break;
      const std::size_t at = block + static_cast<std::size_t>(__builtin_ctz(mask));
      const unsigned char c = byte(at);
      if (c < 0x80) {
        if (word_around_may_matter(line, at, resume)) return LineWords::something;
        continue;
      }
      // U+2013 and U+2014 are E2 80 93 and E2 80 94; U+2018, U+2019, U+201C and U+201D are E2 80
      // 98, 99, 9C and 9D.
      if (c != 0xE2 || at + 2 >= line.size() || byte(at + 1) != 0x80) return LineWords::unread;
      const unsigned char last = byte(at + 2);
      if (last == 0x93 || last == 0x94) {
        if ((at > 0 && is_word_char(line[at - 1])) || (at + 3 < line.size() && is_word_char(line[at + 3])))
          return LineWords::unread;
      } else if (last != 0x98 && last != 0x99 && last != 0x9C && last != 0x9D) {
        return LineWords::unread;
      }
      resume = at + 3;
    }
  }
  return LineWords::nothing;
}

bool is_url(std::string_view w) {
  if (w.empty() || !is_letter(w[0])) return false;
  std::size_t k = 1;
  while (k < w.size() && (is_alnum(w[k]) || w[k] == '+' || w[k] == '-' || w[k] == '.')) ++k;
  return w.substr(k).starts_with("://");
}

// The assessment of word `i` of a line, one that may matter.
void assess_line_word(const std::vector<LineWord>& words, std::size_t i, const std::vector<DeclaredName>& declared,
                      LineAssessment& out) {
  const std::string w(words[i].text);
  if (is_url(w)) return;
  if (w.find('/') != std::string::npos) {
    std::vector<std::string> pieces;
    for (std::size_t start = 0; start <= w.size();) {
      const std::size_t slash = std::min(w.find('/', start), w.size());
      pieces.push_back(w.substr(start, slash - start));
      start = slash + 1;
    }
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      std::string_view piece = pieces[k];
      while (!piece.empty() && !is_alnum(piece.front())) piece.remove_prefix(1);
      while (!piece.empty() && !is_alnum(piece.back())) piece.remove_suffix(1);
      if (piece.empty()) continue;
      if (piece.size() >= 2 && (piece[0] == 'v' || piece[0] == 'V') && is_digits(piece.substr(1))) {
        std::string before;
        for (std::size_t j = 0; j < k; ++j) before += (j ? "/" : "") + pieces[j];
        out.pins.push_back({before.empty() ? "/" : before, std::string(piece), w, "route-segment"});
      } else {
        assess_compound(piece, {}, w, declared, out);
      }
    }
    return;
  }
  // A word that could hold no version, or a release tag, gives nothing as a compound (see
  // assess_compound): the words before it are gathered only for one that may.
  if (could_hold_version(w) && !is_semver_pin(w, 1)) {
    std::vector<std::string> context;
    if (i > 0 && words[i].after_space_only && words[i - 1].text.find('/') == std::string_view::npos) {
      if (i > 1 && words[i - 1].after_space_only && words[i - 2].text.find('/') == std::string_view::npos)
        context.emplace_back(words[i - 2].text);
      context.emplace_back(words[i - 1].text);
    }
    assess_compound(w, context, w, declared, out);
  }
  if (i + 1 < words.size())
    if (const auto cls = terminal_pair_class(w, words[i + 1].text))
      out.findings.emplace_back(*cls + " (spaced pair)", w + " " + std::string(words[i + 1].text));
}

}  // namespace

LineReferenceScanner::LineReferenceScanner(const std::vector<DeclaredName>& declared) : declared_(declared) {}

LineAssessment LineReferenceScanner::scan(std::string_view line) {
  // An ASCII line's governed form differs from it only in its white space, which no word holds and
  // every gap reads alike in: its words are read from the line itself.
  if (is_ascii(line)) return assess(line, ascii_governed_differs(line));
  normalize_governed_name(line, governed_);
  return assess(governed_, governed_ != line);
}

bool LineReferenceScanner::may_give(std::string_view line) { return plain_line_words(line) != LineWords::nothing; }

LineAssessment LineReferenceScanner::scan_prose(std::string_view line) {
  // Most lines are plain and hold no word that may matter: they are told apart in one pass.
  if (!may_give(line)) return {};
  std::string_view governed = line;
  bool normalised = false;
  if (is_ascii(line)) {
    // One of its words may matter: a plain line's words are its own, and may_give read them.
    normalised = ascii_governed_differs(line);
  } else {
    // A line that needs the character tables to be read is read only when it could hold a version.
    if (!normalize_plain_governed_name(line, governed_)) {
      if (!line_could_hold_version(line)) return {};
      normalize_governed_name(line, governed_);
    }
    governed = governed_;
    if (!any_word_may_matter(governed)) return {};
    normalised = governed != line;
  }
  return assess(governed, normalised);
}

LineAssessment LineReferenceScanner::assess(std::string_view governed, bool normalised) {
  LineAssessment out;
  out.normalised = normalised;
  // The words: runs of word characters, trimmed, each with whether only white space parts it from
  // the word before.
  words_.clear();
  std::size_t previous_end = 0;
  for (std::size_t at = 0; at < governed.size();) {
    if (!(ascii_class(governed[at]) & k_word)) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < governed.size() && (ascii_class(governed[end]) & k_word)) ++end;
    if (const std::string_view word = trimmed_word(governed.substr(at, end - at)); !word.empty()) {
      const auto b = static_cast<std::size_t>(word.data() - governed.data());
      words_.push_back({word, blank_gap(governed.substr(previous_end, b - previous_end))});
      previous_end = b + word.size();
    }
    at = end;
  }
  for (std::size_t i = 0; i < words_.size(); ++i)
    if (word_may_matter(words_[i].text, i + 1 < words_.size() ? words_[i + 1].text : std::string_view()))
      assess_line_word(words_, i, declared_, out);
  return out;
}

LineAssessment scan_line_references(std::string_view line, const std::vector<DeclaredName>& declared) {
  return LineReferenceScanner(declared).scan(line);
}

}  // namespace morvik::engine
