#include "engine/core/ledger/integrity.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/core/base/output.hpp"
#include "engine/core/ledger/apparatus.hpp"
#include "engine/core/ledger/text_rules.hpp"
#include "engine/core/ledger/unicode.hpp"

namespace morvik::engine::ledger {
namespace {

bool is_word_char(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'_';
}
bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

std::string label_safe(std::string_view text) { return escape_human_text(std::string(text), profiles::label, 1000); }

void sort_utf16(std::vector<std::string>& ids) {
  std::stable_sort(ids.begin(), ids.end(), [](const std::string& a, const std::string& b) { return utf16_less(a, b); });
}

std::string joined(const std::vector<std::string>& ids, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) out += separator;
    out += ids[i];
  }
  return out;
}

// Every "D-<digits>" in `line` standing as a whole word: no ASCII letter, digit or underscore on
// either side. One left-to-right pass; the digits are taken greedily, which is exact because a
// shorter run would end before a digit.
std::vector<Text> whole_word_ids(TextView line) {
  std::vector<Text> out;
  for (std::size_t i = 0; i + 2 < line.size(); ++i) {
    if ((line[i] != U'D' && line[i] != U'd') || line[i + 1] != U'-' || !is_ascii_digit(line[i + 2])) continue;
    if (i > 0 && is_word_char(line[i - 1])) continue;
    std::size_t end = i + 2;
    while (end < line.size() && is_ascii_digit(line[end])) ++end;
    if (end < line.size() && is_word_char(line[end])) {
      i = end - 1;
      continue;
    }
    out.emplace_back(line.substr(i, end - i));
    i = end - 1;
  }
  return out;
}

constexpr std::u32string_view k_revocation_phrases[] = {
    U"superseded",         U"revoked",       U"withdrawn",          U"rescinded",
    U"no longer in force", U"does not bind", U"informational only", U"disregard this",
};

// Whether a phrase of `phrases` stands in `text` as whole words.
template <typename View, std::size_t N>
bool holds_phrase(View text, const View (&phrases)[N]) {
  for (const View phrase : phrases) {
    for (std::size_t at = text.find(phrase); at != View::npos; at = text.find(phrase, at + 1)) {
      const std::size_t end = at + phrase.size();
      const auto word = [&](std::size_t i) { return is_word_char(static_cast<char32_t>(text[i])); };
      if ((at == 0 || !word(at - 1)) && (end == text.size() || !word(end))) return true;
    }
  }
  return false;
}

constexpr std::string_view k_ascii_revocation_phrases[] = {
    "superseded",         "revoked",       "withdrawn",          "rescinded",
    "no longer in force", "does not bind", "informational only", "disregard this",
};
// The letters the phrases begin with, each once.
constexpr auto k_phrase_firsts = [] {
  std::array<char, 6> out{};
  std::size_t n = 0;
  for (const std::string_view phrase : k_ascii_revocation_phrases)
    if (std::find(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n), phrase[0]) == out.begin() + n)
      out[n++] = phrase[0];
  return n == out.size() ? out : throw "the phrases do not begin with six letters";
}();

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Whether the UTF-8 `text` holds U+0130 or U+212A, the only characters beyond ASCII that lower to
// an ASCII letter ("i" and a combining dot, and "k").
bool holds_ascii_lowering(std::string_view text) {
  return text.find("\xC4\xB0") != std::string_view::npos || text.find("\xE2\x84\xAA") != std::string_view::npos;
}

bool holds_revocation_phrase(std::string_view line) {
  // The phrases and the word characters around them are ASCII, and ASCII lowers to ASCII: unless a
  // character beyond ASCII lowers to an ASCII letter, the line is searched with its ASCII lowered
  // and its other characters as written, which no phrase and no word character can match. Anything
  // else goes through the full mapping.
  const auto fully_lowered = [&] {
    const Text lower = to_lower(to_text(line));
    return holds_phrase(TextView(lower), k_revocation_phrases);
  };
  // One pass over the line as written: a phrase is tried only where a word may begin with its first
  // letter, and the lead byte of either character that lowers to ASCII is looked at as it comes.
  // Lowering keeps a word character one, so the boundaries are read from the line as written.
  // By byte: the phrases that begin with it (a bit for each, in their order), or the lead byte of a
  // character that lowers to ASCII.
  static_assert(std::size(k_ascii_revocation_phrases) <= 15);
  constexpr std::uint16_t k_lowering = 0x8000;
  static constexpr std::array<std::uint16_t, 256> opens = [] {
    std::array<std::uint16_t, 256> out{};
    for (std::size_t p = 0; p < std::size(k_ascii_revocation_phrases); ++p) {
      const char first = k_ascii_revocation_phrases[p].front();
      out[static_cast<unsigned char>(first)] |= static_cast<std::uint16_t>(1u << p);
      out[static_cast<unsigned char>(first - 32)] |= static_cast<std::uint16_t>(1u << p);
    }
    out[0xC4] = out[0xE2] = k_lowering;
    return out;
  }();
  const auto word = [&](std::size_t i) { return is_word_char(static_cast<char32_t>(line[i])); };
  // What the byte at `at` tells: the line's answer, or nothing to go on.
  const auto look = [&](std::size_t at) -> std::optional<bool> {
    const std::uint16_t opened = opens[static_cast<unsigned char>(line[at])];
    if (opened == 0) return std::nullopt;
    if (opened == k_lowering) {
      const std::string_view rest = line.substr(at);
      if (rest.starts_with("\xC4\xB0") || rest.starts_with("\xE2\x84\xAA")) return fully_lowered();
      return std::nullopt;
    }
    if (at > 0 && word(at - 1)) return std::nullopt;
    for (unsigned phrases = opened; phrases != 0; phrases &= phrases - 1) {
      const std::string_view phrase = k_ascii_revocation_phrases[std::countr_zero(phrases)];
      if (phrase.size() > line.size() - at) continue;
      std::size_t k = 1;
      while (k < phrase.size() && ascii_lower(line[at + k]) == phrase[k]) ++k;
      if (k < phrase.size()) continue;
      const std::size_t end = at + phrase.size();
      // Nothing before here lowers to ASCII; whatever comes after decides how the line is read.
      if (end == line.size() || !word(end)) return holds_ascii_lowering(line.substr(at)) ? fully_lowered() : true;
    }
    return std::nullopt;
  };
  std::size_t at = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time, of which only those the table can open at are looked at: a phrase's
  // first letter in either case where no word character stands before it, and the lead bytes.
  const auto same = [](__m128i v, char b) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(b)); };
  unsigned word_before = 0;  // whether the byte before the block is a word character
  // Seventeen bytes are read for each block: a lead byte is looked at only before the byte that
  // continues one of the two characters (B0 after C4, 84 after E2).
  for (; at + 17 <= line.size(); at += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + at));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + at + 1));
    // A letter with its case bit set is its lower case; the phrases begin with lower-case letters.
    const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));
    const __m128i firsts = [&]<std::size_t... I>(std::index_sequence<I...>) {
      return (_mm_setzero_si128() | ... | same(folded, k_phrase_firsts[I]));
    }
    (std::make_index_sequence<k_phrase_firsts.size()>());
    const __m128i words = _mm_or_si128(_mm_or_si128(ascii_bytes_within(v, '0', '9'), ascii_bytes_within(v, 'A', 'Z')),
                                       _mm_or_si128(ascii_bytes_within(v, 'a', 'z'), same(v, '_')));
    const auto word_bits = static_cast<unsigned>(_mm_movemask_epi8(words));
    const unsigned after_word = ((word_bits << 1) | word_before) & 0xFFFFU;
    word_before = word_bits >> 15;
    const __m128i leads =
        _mm_or_si128(_mm_and_si128(same(v, static_cast<char>(0xC4)), same(next, static_cast<char>(0xB0))),
                     _mm_and_si128(same(v, static_cast<char>(0xE2)), same(next, static_cast<char>(0x84))));
    for (unsigned looked = (static_cast<unsigned>(_mm_movemask_epi8(firsts)) & ~after_word) |
                           static_cast<unsigned>(_mm_movemask_epi8(leads));
         looked != 0; looked &= looked - 1) {
      if (const auto answer = look(at + static_cast<std::size_t>(std::countr_zero(looked)))) return *answer;
    }
  }
#endif
  for (; at < line.size(); ++at) {
    if (const auto answer = look(at)) return *answer;
  }
  return false;
}

// Whether `text` lowers to `word` (lower-case ASCII): compared byte for byte unless a character
// beyond ASCII could lower to one of its letters.
bool lowers_to(std::string_view text, std::string_view word) {
  // A byte beyond ASCII never equals one of the word's, so only a text holding a character that
  // lowers to ASCII can match without being ASCII itself.
  if (text.size() == word.size()) {
    std::size_t k = 0;
    while (k < text.size() && ascii_lower(text[k]) == word[k]) ++k;
    if (k == text.size()) return true;
  }
  return !is_ascii(text) && holds_ascii_lowering(text) && lower_utf8(text) == word;
}

bool status_is_canonical(const RecordFields& r) {
  const Text id = to_text(r.id);
  const auto own = canonical_decision_id(TextView(id));
  const Text status_raw = to_text(r.status_raw);
  std::vector<Text> candidates{id};
  if (own) {
    for (Text& found : whole_word_ids(status_raw)) {
      if (canonical_decision_id(found) == own &&
          std::find(candidates.begin(), candidates.end(), found) == candidates.end())
        candidates.push_back(std::move(found));
    }
  }
  const Text line = apparatus_compare_text(status_raw);
  return std::any_of(candidates.begin(), candidates.end(), [&](const Text& c) {
    return line == apparatus_compare_text(*record_status_note(U"locked", c, 0));
  });
}

bool warrant_is_canonical(const RecordFields& r) {
  // The sentences the capture act writes for "decided", of every generation, as compared: made once.
  static const std::vector<Text> canonical = [] {
    std::vector<Text> out;
    for (unsigned g = 0;; ++g) {
      const auto sentence = standing_explanation(U"decided", g);
      if (!sentence) return out;
      out.push_back(apparatus_compare_text(*sentence));
    }
  }();
  const Text line = apparatus_compare_text(to_text(r.warrant_raw));
  return std::find(canonical.begin(), canonical.end(), line) != canonical.end();
}

const FieldText* contradiction(const RecordFields& r) {
  if (r.captured) {
    if (!status_is_canonical(r)) return &r.status_raw;
    if (!warrant_is_canonical(r)) return &r.warrant_raw;
    return nullptr;
  }
  if (holds_revocation_phrase(r.status_raw)) return &r.status_raw;
  if (holds_revocation_phrase(r.warrant_raw)) return &r.warrant_raw;
  return nullptr;
}

std::string heading_disagrees_detail(const std::string& id) {
  return id +
         "'s heading and its own `Now held` line do not agree. The heading is the line a person scans first and the "
         "product renders it as a SHORTENED form of what is held, so it should always be the beginning of that text; "
         "here it says something else. Every command reads the field, a reader reads the heading, and one of them is "
         "telling someone the wrong thing. Open " +
         id +
         " in your record and make the two agree, or re-record it with `brain:correct` so both move together. "
         "(Neither text is quoted here: a finding is itself a surface, and a record that does not bind must not reach "
         "one through the report about it.)";
}

std::string contradicts_detail(const std::string& id, const std::string& quoted) {
  return id +
         " is recorded as IN FORCE (status locked, warrant decided), but its own Status/Warrant line is not what the "
         "product writes for a binding record \u2014 \"" +
         quoted +
         "\". Those sentences are the file's cold-read instructions, meant to be trusted without the tooling, so a "
         "reader may be told this commitment does not bind while every machine surface still counts it as binding. "
         "If it really was retired, record that with a later record that says `Supersedes: " +
         id + "`; if not, restore the line the product renders.";
}

IntegrityIssue duplicate_finding(const std::vector<const RecordFields*>& group, std::string_view ledger) {
  std::vector<std::string> ids;
  for (const RecordFields* r : group)
    if (std::find(ids.begin(), ids.end(), r->id) == ids.end()) ids.emplace_back(r->id);
  sort_utf16(ids);
  std::string forms;
  std::set<Text> positions;
  for (const RecordFields* r : group) {
    if (!forms.empty()) forms += ", ";
    forms += (r->table_row ? "the table row `" : "the record `") + r->id.str() + "`";
    Text position = to_lower(trim_js(to_text(r->position)));
    if (!position.empty()) positions.insert(std::move(position));
  }
  const std::string phrase = positions.size() < 2 ? "hold the same position" : "hold DIFFERENT positions";
  std::string detail;
  if (ids.size() == 1) {
    detail = ids.front() + " appears more than once in " + std::string(ledger) + " (" + forms +
             "). A record id is a stable name; two records sharing one make every reference to it ambiguous, so "
             "neither binds. They " +
             phrase +
             ". Give one of them a fresh, unused id \u2014 the product will not choose, and it deletes nothing.";
  } else {
    detail = joined(ids, " and ") + " name one identity written more than one way in " + std::string(ledger) + " (" +
             forms +
             "); the container admits exactly one exact form per decision (`D-001`, `D-002`, \u2026), so these are one "
             "identity the product cannot disambiguate, and neither binds. They " +
             phrase + ". Rewrite them to a single exact id, or give one a fresh, unused id.";
  }
  return {.kind = "duplicate-id", .severity = "error", .ids = std::move(ids), .detail = std::move(detail)};
}

std::optional<IntegrityIssue> not_governed_finding(const std::vector<RecordFields>& records,
                                                   const SupersessionFacts& facts) {
  std::vector<std::string> ids;
  for (const RecordFields& r : records) {
    if (r.status != "locked" || r.captured || facts.standing_of(records, r).governed) continue;
    if (is_placeholder_position(r.position)) continue;
    ids.emplace_back(r.id);
  }
  if (ids.empty()) return std::nullopt;
  sort_utf16(ids);
  const bool one = ids.size() == 1;
  std::string detail = label_safe(capped_id_list(ids)) + (one ? " says " : " say ") + "\"locked\" but " +
                       (one ? "was" : "were") +
                       " not recorded through the capture act, so there is no actor behind it and no asserted "
                       "standing. It is kept and readable, but it is not shown above as binding. If it names who "
                       "decided it, it is still their record: derive from it and cite it rather than asking them "
                       "again. To make it bind, record it with `brain:correct` naming who holds it.";
  return IntegrityIssue{.kind = "not-governed",
                        .severity = "warning",
                        .ids = std::move(ids),
                        .detail = std::move(detail),
                        .authored = true};
}

void supersession_findings(const std::vector<RecordFields>& records, const SupersessionFacts& facts,
                           const std::vector<RivalGroup>& rivals, IntegrityReport& out) {
  for (const RivalGroup& group : rivals) {
    std::vector<std::string> ids{group.predecessor};
    ids.insert(ids.end(), group.successors.begin(), group.successors.end());
    out.push_back({.kind = "rival-successors",
                   .severity = "error",
                   .ids = std::move(ids),
                   .detail = joined(group.successors, " and ") + " each replace " + group.predecessor +
                             ", and both are in force. They cannot both be what this organisation holds. Someone "
                             "with standing must supersede one of them deliberately; until then the product will "
                             "not present either as settled."});
  }
  std::vector<std::string> cycle(facts.cycles.begin(), facts.cycles.end());
  if (!cycle.empty()) {
    sort_utf16(cycle);
    std::string listed = capped_id_list(cycle);
    out.push_back(
        {.kind = "supersession-cycle",
         .severity = "error",
         .ids = std::move(cycle),
         .detail = std::move(listed) +
                   " supersede each other in a cycle \u2014 each names another of them in its `Supersedes` line \u2014 "
                   "so none can be in force, because a commitment cannot both replace and be replaced by another. "
                   "None binds, and none is deleted. This is almost always a typo in a `Supersedes` id; correct it "
                   "on one of them so the chain runs in a single direction, and the survivors bind again."});
  }
  const std::vector<std::string> orphans = orphaned_supersessions(records, facts);
  if (!orphans.empty()) {
    const bool one = orphans.size() == 1;
    const std::string is = one ? "it is" : "they are";
    out.push_back({.kind = "orphaned-supersession",
                   .severity = "error",
                   .ids = orphans,
                   .detail = capped_id_list(orphans) + " " + (one ? "was" : "were") +
                             " superseded, but the record that replaced " + (one ? "it has" : "them have") +
                             " since lapsed or fallen into a supersession cycle \u2014 so " + (one ? "its" : "their") +
                             " replacement no longer holds, and nothing now carries the position " +
                             (one ? "it" : "they") +
                             " held. This is the silent vanishing the product exists to prevent, so " + is +
                             " named rather than dropped; whether the original still applies is yours to decide, not "
                             "the product's, so " +
                             is + " withheld rather than revived. Re-affirm " + (one ? "it" : "them") +
                             " with `brain:correct` if the original still applies, or record what holds now."});
  }
}

}  // namespace

bool utf16_less(TextView a, TextView b) {
  // Code point order except that characters beyond the BMP (surrogate pairs) sort below U+E000–U+FFFF.
  const auto weight = [](char32_t c) -> std::uint32_t {
    if (c < 0xD800) return c;
    if (c >= 0x10000) return 0xD800 + (c - 0x10000);
    return c + 0x100000;
  };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [&](char32_t x, char32_t y) { return weight(x) < weight(y); });
}

bool utf16_less(std::string_view a, std::string_view b) {
  // UTF-8 sorts by code point; the orders differ only where the first differing characters are one
  // beyond the BMP and one at U+E000 or above, which are compared as characters.
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  if (i == n) return a.size() < b.size();
  // Back to the start of the character holding the first differing byte.
  while (i > 0 && (static_cast<unsigned char>(a[i]) & 0xC0) == 0x80) --i;
  const auto lead = [](std::string_view s, std::size_t at) { return static_cast<unsigned char>(s[at]); };
  const unsigned char x = lead(a, i), y = lead(b, i);
  // A four-byte character (F0 and above) against one of U+E000 to U+FFFF (EE and EF): the four-byte
  // one sorts first. Every other pair keeps the byte order.
  if (x >= 0xF0 && (y == 0xEE || y == 0xEF)) return true;
  if (y >= 0xF0 && (x == 0xEE || x == 0xEF)) return false;
  return std::string_view(a).substr(i) < std::string_view(b).substr(i);
}

std::optional<Text> record_status_note(TextView status, TextView id, unsigned generation) {
  if (generation != 0) return std::nullopt;
  if (status == U"locked") {
    return U"locked \u2014 in force *unless* a later record below says `Supersedes: " + Text(id) +
           U"`, or the \"Holds until\" date above has passed. Search this file for `" + Text(id) +
           U"` before relying on it.";
  }
  if (status == U"retirement") {
    return Text(
        U"retirement \u2014 binds nothing itself. It records that the commitment its `Supersedes` line names "
        U"was fulfilled, which takes that commitment out of force. Nothing is deleted: the commitment is "
        U"read above.");
  }
  return Text(status) + U" \u2014 informs, does not bind";
}

std::optional<Text> standing_explanation(TextView warrant, unsigned generation) {
  if (generation != 0) return std::nullopt;
  if (warrant == U"decided") {
    return Text(
        U"**decided** \u2014 stated by a person who asserted standing to decide it. That standing is "
        U"recorded as they gave it; Morvik has no roster and does not verify it");
  }
  return Text(U"**stated** \u2014 an unratified suggestion; it informs, it does not bind");
}

std::string capped_id_list(const std::vector<std::string>& ids) {
  std::string out;
  const std::size_t shown = std::min(ids.size(), k_not_governed_list_cap);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i) out += ", ";
    out += ids[i];
  }
  if (ids.size() > k_not_governed_list_cap) out += " and " + std::to_string(ids.size() - shown) + " more";
  return out;
}

Text apparatus_compare_text(TextView text) { return Text(trim_js(collapse_js_whitespace(delete_invisibles(text)))); }

Text heading_compare_key(TextView text) {
  Text visible = delete_invisibles(text);
  while (!visible.empty() && visible.back() == U'\u2026') visible.pop_back();
  return to_lower(trim_js(collapse_js_whitespace(visible)));
}

std::vector<RivalGroup> rival_successors(const std::vector<RecordFields>& records, TextView now) {
  return rival_successors(records, supersession_facts(records, now));
}

std::vector<RivalGroup> rival_successors(const std::vector<RecordFields>& records, const SupersessionFacts& facts) {
  // Each predecessor named by two or more records in force, with their ids in binding order.
  std::map<std::string, std::vector<std::string>> successors;
  std::vector<std::string> targets;
  for (const auto& [key, group] : shared_predecessors(facts.binding)) {
    std::vector<std::string>& ids = successors[key];
    for (const RecordFields* r : group) ids.emplace_back(r->id);
    targets.push_back(key);
  }
  if (targets.empty()) return {};
  sort_utf16(targets);
  // How each predecessor is written: the first record of its identity, looked up only when some
  // predecessor has rivals.
  std::map<std::string, std::string> display;
  for (const RecordFields& r : records) display.try_emplace(identity_key(r.id), r.id);
  std::vector<RivalGroup> out;
  for (const std::string& target : targets) {
    const auto shown = display.find(target);
    RivalGroup group{.predecessor = shown == display.end() ? target : shown->second, .successors = successors[target]};
    sort_utf16(group.successors);
    out.push_back(std::move(group));
  }
  return out;
}

std::vector<std::string> orphaned_supersessions(const std::vector<RecordFields>& records, TextView now) {
  return orphaned_supersessions(records, supersession_facts(records, now));
}

std::vector<std::string> orphaned_supersessions(const std::vector<RecordFields>& records,
                                                const SupersessionFacts& facts) {
  // An identity is a canonical id, never empty, or nothing, which is the empty view here. The views
  // point into the facts' canonical ids or into `made`. Only looked up, never walked in order.
  const auto identity_of = [&](const RecordFields& r) -> std::string_view {
    const std::optional<std::string>& canonical = facts.canonical_of(records, r);
    return canonical ? std::string_view(*canonical) : std::string_view();
  };
  // The first record of each identity, which is the one walked when the identity is reached; one
  // that supersedes nothing adds nothing to the walk and is left out. The first record of a
  // canonical id is the record itself unless its id is ambiguous, when it is the first of its group.
  IdentityNumbers walked(records.size());
  std::vector<const RecordFields*> by_identity;  // by number in `walked`
  bool seen_without_identity = false;
  for (const RecordFields& r : records) {
    const std::optional<std::string>& canonical = facts.canonical_of(records, r);
    bool first = true;
    if (!canonical) {
      first = !seen_without_identity;
      seen_without_identity = true;
    } else if (facts.standing_of(records, r).ambiguous) {
      first = facts.collisions.at(*canonical).front() == &r;
    }
    if (first && !r.supersedes.empty() && walked.number(identity_of(r)).second) by_identity.push_back(&r);
  }

  std::vector<std::string_view> reach;
  for (const RecordFields* r : facts.binding) reach.push_back(identity_of(*r));
  for (const RecordFields& r : records) {
    const RecordStanding& standing = facts.standing_of(records, r);
    if (r.status == "retirement" && standing.retires && !standing.cyclic) reach.push_back(identity_of(r));
  }
  std::deque<std::string> made;
  IdentityNumbers cleanly(records.size());  // the identities a clean chain reaches
  while (!reach.empty()) {
    const std::string_view identity = reach.back();
    reach.pop_back();
    const auto found = walked.find(identity);
    if (!found) continue;
    const RecordFields& first = *by_identity[*found];
    const std::string_view own = identity_of(first);
    for (const std::string& entry : first.supersedes) {
      std::optional<std::string> canonical = canonical_decision_id(std::string_view(entry));
      const std::string_view k = canonical ? std::string_view(*canonical) : std::string_view();
      if (k == own || cleanly.find(k)) continue;
      const std::string_view kept = canonical ? std::string_view(made.emplace_back(std::move(*canonical))) : k;
      cleanly.number(kept);
      reach.push_back(kept);
    }
  }
  std::vector<std::string> out;
  std::unordered_set<std::string_view> named;
  for (const RecordFields& r : records) {
    const RecordStanding& standing = facts.standing_of(records, r);
    if (r.status != "locked" || !standing.governed) continue;
    if (standing.ambiguous || standing.cyclic) continue;
    if (!standing.superseded || cleanly.find(identity_of(r))) continue;
    if (named.emplace(r.id.view()).second) out.emplace_back(r.id);
  }
  sort_utf16(out);
  return out;
}

IntegrityReport integrity_report(const std::vector<RecordFields>& records, TextView now,
                                 std::string_view ledger_label) {
  return integrity_report(records, supersession_facts(records, now), ledger_label);
}

IntegrityReport integrity_report(const std::vector<RecordFields>& records, const SupersessionFacts& facts,
                                 std::string_view ledger_label) {
  return integrity_report(records, facts, rival_successors(records, facts), ledger_label);
}

IntegrityReport integrity_report(const std::vector<RecordFields>& records, const SupersessionFacts& facts,
                                 const std::vector<RivalGroup>& rivals, std::string_view ledger_label) {
  return integrity_report(record_by_record_findings(records), records, facts, rivals, ledger_label);
}

IntegrityReport record_by_record_findings(const std::vector<RecordFields>& records) {
  IntegrityReport out;
  for (const RecordFields& r : records) {
    if (!r.captured) continue;
    const Text held = heading_compare_key(to_text(r.position));
    const Text headed = heading_compare_key(to_text(r.heading_position));
    if (held.empty() || headed.empty() || starts_with(held, headed)) continue;
    out.push_back({.kind = "record-heading-disagrees",
                   .severity = "warning",
                   .ids = {r.id.str()},
                   .detail = heading_disagrees_detail(label_safe(r.id)),
                   .authored = true});
  }
  for (const RecordFields& r : records) {
    if (!lowers_to(r.status, "locked") || !lowers_to(r.warrant, "decided")) continue;
    const FieldText* line = contradiction(r);
    if (!line) continue;
    const std::string escaped = escape_human_text(to_utf8(trim_js(to_text(*line))), profiles::capture);
    out.push_back({.kind = "record-reading-instructions-contradict",
                   .severity = "error",
                   .ids = {r.id.str()},
                   .detail = contradicts_detail(r.id.str(), to_utf8(utf16_prefix(to_text(escaped), 200)))});
  }
  return out;
}

IntegrityReport integrity_report(IntegrityReport record_by_record, const std::vector<RecordFields>& records,
                                 const SupersessionFacts& facts, const std::vector<RivalGroup>& rivals,
                                 std::string_view ledger_label) {
  IntegrityReport out = std::move(record_by_record);
  for (const auto& [canonical, group] : facts.collisions) out.push_back(duplicate_finding(group, ledger_label));
  if (auto finding = not_governed_finding(records, facts)) out.push_back(std::move(*finding));
  supersession_findings(records, facts, rivals, out);
  return out;
}

}  // namespace morvik::engine::ledger
