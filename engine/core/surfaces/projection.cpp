/*
 * Turns text that a person wrote into quoted lines a surface can carry, or answers which class of
 * character makes it unfit. `project_value` checks the raw value first, then splits it into lines,
 * escapes them, cuts them to the line and length limits and puts the quote marks around the
 * result. For whole records the same check runs over a table of fields: one failure is collected
 * per failing record, and the partition keeps the records whose id has none. Nothing is kept
 * between calls.
 */
#include "engine/core/surfaces/projection.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "common/text/utf8.hpp"
#include "engine/core/base/output.hpp"
#include "engine/core/js/js_text.hpp"
#include "engine/core/ledger/unicode.hpp"

namespace morvik::engine {
namespace {

using ledger::Text;

// The index is a place in `k_classes`, so the two must change together. Tab, LF and CR are left
// out of the control class, which lets a value of several lines through.
bool in_class(std::size_t index, char32_t c) {
  switch (index) {
    case 0:
      return c == 0;
    case 1:
      return (c >= 0x01 && c <= 0x08) || c == 0x0B || c == 0x0C || (c >= 0x0E && c <= 0x1F) || (c >= 0x7F && c <= 0x9F);
    case 2:
      return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    default:
      return c == 0x2028 || c == 0x2029;
  }
}

// The order is also the precedence: when a text holds characters of several classes, the one
// listed first is reported.
constexpr std::array<UnsafeClass, 4> k_classes = {
    UnsafeClass{"nul", "a NUL byte"},
    UnsafeClass{"control", "a control character"},
    UnsafeClass{"bidi", "a bidirectional override or isolate"},
    UnsafeClass{"line-separator", "a line separator (U+2028) or paragraph separator (U+2029)"},
};

// The member pointer lets a single loop read every field in the table.
struct Field {
  std::string_view name, label;
  ledger::FieldText ledger::RecordFields::*member;
};
// Fields are checked in this order and the first unfit one is named, so a record with a bad `why`
// and a bad `by` is reported for its reason. A new record field is checked only once it has a row
// here.
constexpr std::array<Field, 6> k_projected_fields = {
    Field{"position", "what is held", &ledger::RecordFields::position},
    Field{"why", "the reason", &ledger::RecordFields::why},
    Field{"when", "when it applies", &ledger::RecordFields::when},
    Field{"by", "the actor", &ledger::RecordFields::by},
    Field{"standing", "the asserted standing", &ledger::RecordFields::standing},
    Field{"until", "the end date", &ledger::RecordFields::until},
};

// CR, LF and CRLF each count as one break, and the result is never empty: "" gives one empty line,
// and "a\r\nb\n" gives "a", "b" and "".
std::vector<std::string> split_lines(std::string_view value) {
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\r' || value[i] == '\n') {
      if (value[i] == '\r' && i + 1 < value.size() && value[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else {
      lines.back() += value[i];
    }
  }
  return lines;
}

}  // namespace

namespace {

// The place in `k_classes` of the class `c` falls in (the classes share no character), or the
// number of classes when it falls in none, as printable ASCII never does.
std::size_t class_index(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return k_classes.size();
  std::size_t k = 0;
  while (k < k_classes.size() && !in_class(k, c)) ++k;
  return k;
}

}  // namespace

// The first class, in order, that a character of `text` falls in, found in one pass over its bytes
// (an invalid subpart reads as U+FFFD, which no class holds).
std::optional<UnsafeClass> unsafe_character_class(std::string_view text) {
  std::size_t first = k_classes.size();
  // Eight bytes of printable ASCII at a time: a word holds a byte below 0x20 exactly when
  // (w - 0x20..20) & ~w & 0x80..80 is not zero, and one above 0x7E exactly when
  // ((w + 0x01..01) | w) & 0x80..80 is not zero.
  constexpr std::uint64_t ones = 0x0101010101010101ULL, tops = 0x8080808080808080ULL;
  // NUL has index 0 and nothing can come before it, so finding one ends the scan early.
  for (std::size_t at = 0; at < text.size() && first != 0;) {
    if (at + 8 <= text.size()) {
      std::uint64_t w = 0;
      // Copying the bytes allows a word to start at any offset, aligned or not.
      std::memcpy(&w, text.data() + at, 8);
      if (!((((w - 0x20 * ones) & ~w) | (w + ones) | w) & tops)) {
        at += 8;
        continue;
      }
    }
    // Reached for the last few bytes and for a word that failed the test. Only one character is
    // consumed before the word test is tried again from the new place.
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x20 && byte < 0x7F) {
      ++at;
      continue;
    }
    const morvik::text::Utf8Char c = morvik::text::decode_utf8_at(text, at);
    // Keeps the lowest index, not the earliest character: U+2028 followed by U+202E gives 3 and
    // then 2, so the bidi class is answered.
    first = std::min(first, class_index(c.value));
    at += c.length;
  }
  if (first == k_classes.size()) return std::nullopt;
  return k_classes[first];
}

std::string prefix_within_utf16_units(std::string_view text, std::size_t limit) {
  std::size_t units = 0, at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t width = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // A character of four UTF-8 bytes takes two UTF-16 units and is kept or dropped whole. With a
    // limit of 2, "a" followed by such a character gives just "a", since 1 + 2 exceeds 2.
    const std::size_t cost = width == 4 ? 2 : 1;
    if (units + cost > limit) break;
    units += cost;
    at += width;
  }
  // A character cut short at the end of the text can push `at` past the size, hence the clamp.
  return std::string(text.substr(0, std::min(at, text.size())));
}

Projection project_value(std::string_view value) {
  // Runs before any escaping, on the value as written.
  if (const auto unsafe = unsafe_character_class(value)) return *unsafe;
  Projected out;
  std::vector<std::string> lines = split_lines(value);
  // Lines are split before they are escaped, so the breaks themselves are not passed to the
  // escaper.
  for (std::string& line : lines) line = escape_human_text(line, profiles::surface);
  if (lines.size() > k_projection_max_lines) {
    lines.resize(k_projection_max_lines);
    out.truncated = true;
  }
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) joined += (i ? "\n" : "") + lines[i];
  // The length is measured on the escaped text, with one unit for each LF between lines. The quote
  // marks and the indent added below are not counted.
  if (utf16_length(joined) > k_projection_max_units) {
    lines = split_lines(prefix_within_utf16_units(joined, k_projection_max_units));
    out.truncated = true;
  }
  // Only a value of one line gets an `inline_form`; a longer one is carried by `block` alone. This
  // also applies when the cut above leaves a single line.
  if (lines.size() == 1) {
    out.inline_form = std::string(k_quote_open) + lines[0] + std::string(k_quote_close);
    out.block = {std::string(k_quote_indent) + out.inline_form};
    return out;
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string line(k_quote_indent);
    // Later lines get a space where the first has its quote mark, so their text lines up.
    line += i == 0 ? std::string(k_quote_open) : std::string(" ");
    line += lines[i];
    if (i + 1 == lines.size()) line += k_quote_close;
    out.block.push_back(std::move(line));
  }
  return out;
}

// A label that already starts with the article, such as "the reason", does not get a second one.
std::string field_with_article(std::string_view label) {
  return label.starts_with("the ") ? std::string(label) : "the " + std::string(label);
}

std::optional<ProjectionFailure> first_unprojectable_field(const ledger::RecordFields& record) {
  for (const Field& field : k_projected_fields) {
    const std::string_view value = record.*field.member;
    if (value.empty()) continue;
    if (const auto unsafe = unsafe_character_class(value)) {
      return ProjectionFailure{record.id.str(), std::string(field.name), std::string(field.label),
                               std::string(unsafe->code), std::string(unsafe->what)};
    }
  }
  return std::nullopt;
}

// Gives at most one failure per record, in the order of the input.
std::vector<ProjectionFailure> projection_failures(std::span<const ledger::RecordFields* const> records) {
  std::vector<ProjectionFailure> out;
  for (const ledger::RecordFields* r : records)
    if (auto failure = first_unprojectable_field(*r)) out.push_back(std::move(*failure));
  return out;
}

Partition partition_projectable(std::span<const ledger::RecordFields* const> records) {
  Partition out;
  out.failures = projection_failures(records);
  for (const ledger::RecordFields* r : records) {
    const std::string_view id = r->id;
    // Records are matched by id, not by identity: if two share D-1 and one of them fails, neither
    // is put in `safe`, though there is only one failure.
    if (std::none_of(out.failures.begin(), out.failures.end(), [&](const ProjectionFailure& f) { return f.id == id; }))
      out.safe.push_back(r);
  }
  return out;
}

}  // namespace morvik::engine
