#include "engine/core/ledger/damage.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/text/utf8.hpp"
#include "engine/core/ledger/document.hpp"
#include "engine/core/ledger/parse.hpp"
#include "engine/core/ledger/text_rules.hpp"
#include "engine/core/ledger/unicode.hpp"

namespace morvik::engine::ledger {
namespace {

constexpr std::string_view k_corrupt =
    "this file contains bytes that are not text, so it is no longer a readable record. Restore it from version control "
    "before recording anything else "
    "\u2014 a correction written now would be appended to a damaged file, and the record identities may restart "
    "from the beginning.";
constexpr std::string_view k_emptied =
    "this file is empty. Every decisions record ships with a heading and a decision table, so an empty one has "
    "been truncated or overwritten \u2014 and a correction recorded now would restart the id series at D-001, "
    "reusing an id the record had already retired. Restore it from version control, or re-run the scaffolder "
    "from your copy of the kit to start a fresh, well-formed one.";
constexpr std::string_view k_malformed =
    "this file no longer looks like the decisions record \u2014 its heading or its decision table is missing, "
    "which usually means it was truncated or overwritten. Restore it from version control; nothing here can be "
    "trusted to be complete until you do.";

bool is_control(char32_t c) {
  return (c >= 0x01 && c <= 0x08) || c == 0x0B || c == 0x0C || (c >= 0x0E && c <= 0x1F) || (c >= 0x7F && c <= 0x9F);
}

LedgerDamage finding(std::string kind, std::string_view label, std::string_view message, bool fatal) {
  return {std::move(kind), "In " + std::string(label) + ": " + std::string(message), fatal};
}

// The class a character of the damage falls in, in the order they are looked for: controls, NUL,
// U+FFFD; -1 for text.
int non_text_class(char32_t c) { return is_control(c) ? 0 : c == 0 ? 1 : c == 0xFFFD ? 2 : -1; }

// "|", white space, "ID" in either case, white space, "|" anywhere in the line.
bool has_table_mark(TextView line) {
  for (std::size_t bar = line.find(U'|'); bar != TextView::npos; bar = line.find(U'|', bar + 1)) {
    std::size_t i = bar + 1;
    while (i < line.size() && is_js_space(line[i])) ++i;
    if (i + 1 >= line.size() || (line[i] != U'I' && line[i] != U'i') || (line[i + 1] != U'D' && line[i + 1] != U'd')) {
      continue;
    }
    i += 2;
    while (i < line.size() && is_js_space(line[i])) ++i;
    if (i < line.size() && line[i] == U'|') return true;
  }
  return false;
}

// `has_table_mark` of a line in UTF-8; only a line holding "|" is decoded.
bool has_table_mark(std::string_view line) {
  if (line.find('|') == std::string_view::npos) return false;
  return has_table_mark(TextView(to_text(line)));
}

bool is_status_line(TextView line) {
  if (line.empty() || line[0] != U'-') return false;
  std::size_t i = 1;
  while (i < line.size() && is_js_space(line[i])) ++i;
  if (i == 1 || line.size() - i < 11) return false;
  const TextView label = line.substr(i, 11);
  // ASCII lower-cases alone, without a copy; any other character takes the full mapping.
  if (std::all_of(label.begin(), label.end(), [](char32_t c) { return c < 0x80; })) {
    constexpr TextView k_label = U"**status:**";
    for (std::size_t k = 0; k < label.size(); ++k) {
      const char32_t c = label[k] >= U'A' && label[k] <= U'Z' ? label[k] + 32 : label[k];
      if (c != k_label[k]) return false;
    }
    return true;
  }
  return to_lower(label) == U"**status:**";
}

// `is_status_line` of a line in UTF-8, read only as far as the label: a label with a character
// beyond ASCII before any byte that tells it apart is decoded, for such a character may lower to
// one of the label's letters.
bool is_status_line(std::string_view line) {
  // "-", a space and the eleven bytes of the label at the least.
  if (line.size() < 13 || line[0] != '-') return false;
  std::size_t i = 1;
  while (i < line.size()) {
    const auto b = static_cast<unsigned char>(line[i]);
    if (b < 0x80) {
      if (!is_cm_space(b)) break;
      ++i;
      continue;
    }
    const morvik::text::Utf8Char c = morvik::text::decode_utf8_at(line, i);
    if (!is_js_space(c.value)) break;
    i += c.length;
  }
  if (i == 1 || line.size() - i < 11) return false;
  constexpr std::string_view k_label = "**status:**";
  for (std::size_t k = 0; k < k_label.size(); ++k) {
    const auto b = static_cast<unsigned char>(line[i + k]);
    if (b >= 0x80) return line.find('*') != std::string_view::npos && is_status_line(TextView(to_text(line)));
    if ((b >= 'A' && b <= 'Z' ? b + 32 : b) != static_cast<unsigned char>(k_label[k])) return false;
  }
  return true;
}

bool is_plain_ascii(unsigned char b) { return (b >= 0x20 && b < 0x7F) || b == '\t' || b == '\n' || b == '\r'; }

// The index of the first byte at or after `at` that is not printable ASCII, a tab, a line feed or a
// carriage return (`size` when there is none): the bytes no character of the damage can be in, most
// of any ledger. Sixteen at a time where the machine has SSE2; then, and everywhere else, eight
// printable ones at a time.
std::size_t skip_plain_ascii(const unsigned char* bytes, std::size_t size, std::size_t at) {
#if defined(__SSE2__)
  const __m128i below = _mm_set1_epi8(0x1F), del = _mm_set1_epi8(0x7F);
  const __m128i tab = _mm_set1_epi8('\t'), lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
  for (; at + 16 <= size; at += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    // Compared as signed bytes, those from 0x80 up are negative and fail as the controls do.
    const __m128i printable = _mm_andnot_si128(_mm_cmpeq_epi8(x, del), _mm_cmpgt_epi8(x, below));
    const __m128i spaces =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, tab), _mm_cmpeq_epi8(x, lf)), _mm_cmpeq_epi8(x, cr));
    const auto plain = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(printable, spaces)));
    if (plain != 0xFFFF) return at + static_cast<std::size_t>(std::countr_one(plain));
  }
#endif
  constexpr std::uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
  while (at + 8 <= size) {
    // Each byte printable: none below 0x20, and none that reaches 0x80 once one is added to it.
    std::uint64_t word;
    std::memcpy(&word, bytes + at, sizeof word);
    if (((((word - ones * 0x20) & ~word) | (word + ones) | word) & highs) == 0) {
      at += 8;
    } else if (is_plain_ascii(bytes[at])) {
      ++at;
    } else {
      return at;
    }
  }
  while (at < size && is_plain_ascii(bytes[at])) ++at;
  return at;
}

std::string joined_ids(const std::vector<std::string>& ids) {
  std::string out;
  for (const std::string& id : ids) {
    if (!out.empty()) out += ", ";
    out += id;
  }
  return out;
}

}  // namespace

namespace {
// The damage report of `text` (read as `readout`), which holds a character of the damage when `non_text`.
std::vector<LedgerDamage> damage_of(std::string_view text, std::string_view label, const LedgerReadout& readout,
                                    bool non_text);
}  // namespace

// One pass; printable ASCII, most of any ledger, is passed with one comparison.
bool has_non_text(TextView text) {
  return std::any_of(text.begin(), text.end(),
                     [](char32_t c) { return (c < 0x20 || c >= 0x7F) && non_text_class(c) >= 0; });
}

bool has_non_text(std::string_view text) { return look_at_text(text).non_text; }

TextLook look_at_text(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  TextLook look;
  for (std::size_t at = skip_plain_ascii(bytes, text.size(), 0); at < text.size();
       at = skip_plain_ascii(bytes, text.size(), at)) {
    if (bytes[at] < 0x80) return {true, false, false};  // a control, NUL or DEL
    // Beyond ASCII, the damage is bytes that are not UTF-8, the controls U+0080 to U+009F (C2 80 to
    // C2 9F) and U+FFFD (EF BF BD).
    const std::size_t length = text::utf8_char_length_at(text, at);
    if (length == 0 || (length == 2 && bytes[at] == 0xC2 && bytes[at + 1] < 0xA0) ||
        (length == 3 && bytes[at] == 0xEF && bytes[at + 1] == 0xBF && bytes[at + 2] == 0xBD))
      return {true, false, false};
    // U+2028 and U+2029 are E2 80 A8 and E2 80 A9.
    if (length == 3 && bytes[at] == 0xE2 && bytes[at + 1] == 0x80 && (bytes[at + 2] == 0xA8 || bytes[at + 2] == 0xA9))
      look.line_separator = true;
    // Every character beyond ASCII but the en and em dash (E2 80 93, E2 80 94) is uncommon.
    if (!(length == 3 && bytes[at] == 0xE2 && bytes[at + 1] == 0x80 &&
          (bytes[at + 2] == 0x93 || bytes[at + 2] == 0x94)))
      look.uncommon = true;
    at += length;
  }
  return look;
}

std::optional<std::string> non_text_position(std::string_view bytes) {
  struct Found {
    std::size_t at = 0;
    std::size_t length = 0;
    char32_t c = 0;
    bool valid = true;
    std::size_t line = 0;
  };
  std::optional<Found> found[3];
  std::size_t line = 1;
  for (std::size_t at = 0; at < bytes.size();) {
    const text::CheckedUtf8Char c = text::decode_utf8_checked(bytes, at);
    const int kind = non_text_class(c.value);
    if (kind >= 0 && !found[kind]) {
      found[kind] = Found{at, c.length, c.value, c.valid, line};
      if (kind == 0) break;
    }
    if (c.value == U'\n') ++line;
    at += c.length;
  }
  for (const auto& f : found) {
    if (!f) continue;
    char part[32];
    std::string where;
    if (f->valid) {
      std::snprintf(part, sizeof part, "U+%04X", static_cast<unsigned>(f->c));
      where = part;
    } else {
      where = f->length == 1 ? "byte" : "bytes";
      for (std::size_t i = 0; i < f->length; ++i) {
        std::snprintf(part, sizeof part, " 0x%02X",
                      static_cast<unsigned>(static_cast<unsigned char>(bytes[f->at + i])));
        where += part;
      }
    }
    return where + " on line " + std::to_string(f->line);
  }
  return std::nullopt;
}

std::vector<LedgerDamage> diagnose_ledger_damage(std::string_view text, std::string_view label) {
  const bool non_text = has_non_text(text);
  if (non_text || is_js_blank(text)) return damage_of(text, label, LedgerReadout{}, non_text);
  return damage_of(text, label, read_ledger(std::string(text)), false);
}

std::vector<LedgerDamage> diagnose_ledger_damage(const std::shared_ptr<const DecodedLedger>& reading,
                                                 std::string_view label) {
  struct Kept {
    std::mutex mutex;
    // A weak reference keeps the reading's control block, so no other reading can take its place
    // while it is kept; an expired one matches nothing.
    std::weak_ptr<const DecodedLedger> reading;
    std::string label;
    std::vector<LedgerDamage> damage;
  };
  static Kept& kept = *new Kept;  // never destroyed: taking it apart at exit would only cost time
  const auto same = [&] {
    return !kept.reading.expired() && !kept.reading.owner_before(reading) && !reading.owner_before(kept.reading) &&
           kept.label == label;
  };
  {
    const std::lock_guard lock(kept.mutex);
    if (same()) return kept.damage;
  }
  std::vector<LedgerDamage> damage = damage_of(reading->text(), label, reading->readout, reading->non_text);
  const std::lock_guard lock(kept.mutex);
  kept.reading = reading;
  kept.label = std::string(label);
  kept.damage = damage;
  return damage;
}

namespace {

// The checked reading of `bytes`; `owned`, when given, holds them and is emptied once they are
// decoded to plain text, for then nothing is placed in them.
CheckedLedger checked_reading(std::string_view bytes, std::string_view label, std::string* owned) {
  // Bytes that are UTF-8 are the text itself: taken over when they are given, else copied once.
  // Bytes that are not UTF-8 are damage, so only damaged bytes need a second look to tell.
  const bool non_text = has_non_text(bytes);
  std::string decoded;
  if (owned && (!non_text || morvik::text::is_valid_utf8(*owned))) {
    decoded = std::move(*owned);
    owned->clear();
    owned = nullptr;
    bytes = decoded;  // where they are now, for as long as `decoded` is not taken into the reading
  } else {
    decoded = decoded_utf8(bytes);
  }
  CheckedLedger out;
  // The decoded text holds the damage exactly when the bytes do: what is not UTF-8 decodes to U+FFFD.
  const bool plain = !non_text && !is_js_blank(decoded);
  if (plain && owned) {
    bytes = {};
    std::string().swap(*owned);
  }
  // The readout keeps the one text; a copy is made only for the rare file that begins with
  // byte-order marks, which the readout's text leaves out and the damage report reads.
  LedgerReadout readout;
  std::string_view text = decoded;
  if (plain && marks_length(decoded) == 0) {
    bytes = {};
    readout = read_ledger(std::move(decoded));
    text = readout.document->source->utf8;
  } else if (plain) {
    readout = read_ledger(decoded);
  }
  for (LedgerDamage& damage : damage_of(text, label, readout, non_text))
    if (damage.fatal) {
      if (damage.kind == "ledger-corrupt") damage.position = non_text_position(bytes);
      out.damage = std::move(damage);
      return out;
    }
  out.fields = std::move(readout.fields);
  return out;
}

}  // namespace

CheckedLedger read_checked_ledger(std::string_view bytes, std::string_view label) {
  return checked_reading(bytes, label, nullptr);
}

CheckedLedger read_checked_ledger(std::string&& bytes, std::string_view label) {
  return checked_reading(bytes, label, &bytes);
}

std::vector<LedgerDamage> diagnose_ledger_damage(std::string_view text, std::string_view label,
                                                 const LedgerReadout& readout) {
  return damage_of(text, label, readout, has_non_text(text));
}

namespace {

std::vector<LedgerDamage> damage_of(std::string_view text, std::string_view label, const LedgerReadout& readout,
                                    bool non_text) {
  if (non_text) return {finding("ledger-corrupt", label, k_corrupt, true)};
  if (is_js_blank(text)) return {finding("ledger-emptied", label, k_emptied, true)};

  const std::string_view body = text.substr(marks_length(text));
  const DocumentScan& scan = *readout.document;
  const auto& headings = readout.headings;

  bool titled = false;
  for (const DocumentHeading& h : scan.headings) titled = titled || (h.heading.level == 1 && !h.inert);
  bool tabled = !headings.empty();
  for (std::size_t i = 0; !tabled && i < scan.lines.size(); ++i)
    tabled = !scan.lines[i].inert() && has_table_mark(scan.lines[i].text());
  if (!titled || !tabled) return {finding("ledger-malformed", label, k_malformed, true)};

  // A record's stretch runs from the end of its heading to the next heading; it is complete with a
  // status line that starts and ends inside it. The lines stand in the order of their starts, so
  // each stretch's first line is found by halving, and its lines are read only until a status line
  // turns up (most records have theirs first).
  std::vector<std::string> incomplete;
  const std::vector<DocumentLine>& lines = scan.lines;
  for (std::size_t k = 0; k < headings.size(); ++k) {
    const std::size_t from = headings[k].body_start;
    const std::size_t to = k + 1 < headings.size() ? headings[k + 1].index : body.size();
    auto it = std::partition_point(lines.begin(), lines.end(), [&](const DocumentLine& l) { return l.start < from; });
    bool complete = false;
    for (; it != lines.end() && it->start < to && !complete; ++it)
      complete = it->end <= to && !it->inert() && is_status_line(it->text());
    if (!complete) incomplete.push_back(headings[k].id);
  }
  if (!incomplete.empty()) {
    const bool one = incomplete.size() == 1;
    return {finding("ledger-record-incomplete", label,
                    joined_ids(incomplete) + (one ? " has" : " have") + " a heading but no status line, so " +
                        (one ? "it is" : "they are") +
                        " not a complete record and cannot be relied on. Finish the entry or remove it \u2014 a "
                        "half-written record is worse than an absent one, because it looks like something was "
                        "decided.",
                    false)};
  }

  std::vector<std::string> hidden;
  std::string details;
  for (const LedgerDiagnostic& d : readout.parse.diagnostics) {
    if (d.kind != "record-inside-inert-region" && d.kind != "front-matter-swallows-record") continue;
    const std::string id = d.id.value_or(std::string());
    if (std::find(hidden.begin(), hidden.end(), id) == hidden.end()) hidden.push_back(id);
    if (!details.empty()) details += " ";
    details += d.detail;
  }
  if (!hidden.empty()) {
    const bool one = hidden.size() == 1;
    return {finding("ledger-record-masked", label,
                    joined_ids(hidden) + (one ? " is a governed record that is" : " are governed records that are") +
                        " hidden inside a region no Markdown reader shows \u2014 a code fence, an HTML comment or a "
                        "raw HTML block \u2014 so nobody can see " +
                        (one ? "it" : "them") + " even though the file's heading and table still look intact. " +
                        details + " A hidden governed record reads as 'nothing settled' while a real decision is gone.",
                    false)};
  }
  return {};
}

}  // namespace

}  // namespace morvik::engine::ledger
