#include "engine/core/ledger/fields.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "engine/core/ledger/block.hpp"
#include "engine/core/ledger/record.hpp"
#include "engine/core/ledger/text_rules.hpp"

namespace morvik::engine::ledger {
namespace {

bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool is_ascii_alpha(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
bool is_word_char(char32_t c) { return is_ascii_alpha(c) || is_ascii_digit(c) || c == U'_'; }
bool is_space_or_tab(char32_t c) { return c == U' ' || c == U'\t'; }

TextView skip_spaces_tabs(TextView text) {
  std::size_t i = 0;
  while (i < text.size() && is_space_or_tab(text[i])) ++i;
  return text.substr(i);
}

// "list@" and one or more ASCII digits, nothing else.
bool is_top_level_list_key(std::string_view key) {
  constexpr std::string_view prefix = "list@";
  if (key.substr(0, prefix.size()) != prefix || key.size() == prefix.size()) return false;
  return std::all_of(key.begin() + prefix.size(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether collapsing and trimming the white space of `text` leaves it as it is: it holds no
// JavaScript white space but single spaces between other characters.
bool is_collapsed(TextView text) {
  if (text.empty()) return true;
  if (is_js_space(text.front()) || is_js_space(text.back())) return false;
  for (std::size_t i = 1; i < text.size(); ++i) {
    // Printable ASCII past the space, most of any value, is never white space.
    if (text[i] > U' ' && text[i] < 0x7F) continue;
    if (is_js_space(text[i]) && (text[i] != U' ' || is_js_space(text[i - 1]))) return false;
  }
  return true;
}

// Where the character that ends at byte `end` (above 0) of the valid UTF-8 `bytes` starts.
std::size_t char_start_before(std::string_view bytes, std::size_t end) {
  std::size_t at = end - 1;
  while (at > 0 && morvik::text::is_utf8_continuation(bytes[at])) --at;
  return at;
}

// `decode_utf8_at`, with an ASCII byte read as itself.
morvik::text::Utf8Char char_of_utf8(std::string_view bytes, std::size_t at) {
  if (const auto b = static_cast<unsigned char>(bytes[at]); b < 0x80) return {b, 1};
  return morvik::text::decode_utf8_at(bytes, at);
}

// Whether `b` is printable ASCII past the space, which is never white space.
bool is_printable_ascii(unsigned char b) { return b > ' ' && b < 0x80; }

// `trim_js` of the characters the valid UTF-8 `bytes` hold, as a slice of the bytes.
std::string_view trim_js_utf8(std::string_view bytes) {
  const auto at_end = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
  // Most values begin and end with printable ASCII.
  if (bytes.empty() || (is_printable_ascii(at_end(0)) && is_printable_ascii(at_end(bytes.size() - 1)))) return bytes;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const auto c = morvik::text::decode_utf8_at(bytes, start);
    if (!is_js_space(c.value)) break;
    start += c.length;
  }
  std::size_t end = bytes.size();
  while (end > start) {
    const std::size_t at = char_start_before(bytes, end);
    if (!is_js_space(morvik::text::decode_utf8_at(bytes, at).value)) break;
    end = at;
  }
  return bytes.substr(start, end - start);
}

std::string_view skip_spaces_tabs(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size() && (bytes[at] == ' ' || bytes[at] == '\t')) ++at;
  return bytes.substr(at);
}

// Whether the character of the valid UTF-8 `p` (`n` bytes) at `at`, which begins with a byte beyond
// ASCII, is JavaScript white space: U+00A0 (C2 A0), U+1680 (E1 9A 80), U+2000 to U+200A, U+2028,
// U+2029, U+202F (E2 80 80 to 8A, A8, A9, AF), U+205F (E2 81 9F), U+3000 (E3 80 80), U+FEFF (EF BB BF).
bool is_js_space_beyond_ascii(const unsigned char* p, std::size_t n, std::size_t at) {
  const unsigned char b = p[at];
  if (b == 0xC2) return at + 1 < n && p[at + 1] == 0xA0;
  if (b < 0xE1 || b > 0xEF || at + 2 >= n) return false;
  const unsigned char b1 = p[at + 1], b2 = p[at + 2];
  switch (b) {
    case 0xE1:
      return b1 == 0x9A && b2 == 0x80;
    case 0xE2:
      return (b1 == 0x80 && (b2 <= 0x8A || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) || (b1 == 0x81 && b2 == 0x9F);
    case 0xE3:
      return b1 == 0x80 && b2 == 0x80;
    case 0xEF:
      return b1 == 0xBB && b2 == 0xBF;
    default:
      return false;
  }
}

// `is_collapsed` of the characters the valid UTF-8 `bytes` hold: no white space but single spaces
// between other characters.
bool is_collapsed(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  if (n == 0) return true;
  if (p[0] == ' ' || p[n - 1] == ' ') return false;
  std::size_t at = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time: a block is passed over when it holds no byte from tab to carriage
  // return, no two spaces in a row and no first byte of a white-space character beyond ASCII, of
  // which only those found are looked at. Seventeen bytes are read for each block.
  const auto block_collapsed = [](const unsigned char* q, std::size_t size, std::size_t from) {
    const auto load = [&](std::size_t k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + k)); };
    const auto same = [](__m128i v, unsigned char b) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(b))); };
    const __m128i v = load(from);
    const __m128i from_tab = _mm_sub_epi8(v, _mm_set1_epi8('\t'));
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(from_tab, _mm_set1_epi8(4)), from_tab);
    const __m128i two_spaces = _mm_and_si128(same(v, ' '), same(load(from + 1), ' '));
    if (_mm_movemask_epi8(_mm_or_si128(control, two_spaces)) != 0) return false;
    // A block of ASCII alone, as most are, holds no first byte of another character.
    if (_mm_movemask_epi8(v) == 0) return true;
    auto leads = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(same(v, 0xC2), same(v, 0xE1)),
                                       _mm_or_si128(_mm_or_si128(same(v, 0xE2), same(v, 0xE3)), same(v, 0xEF)))));
    for (; leads != 0; leads &= leads - 1) {
      if (is_js_space_beyond_ascii(q, size, from + static_cast<std::size_t>(std::countr_zero(leads)))) return false;
    }
    return true;
  };
  for (; at + 17 <= n; at += 16)
    if (!block_collapsed(p, n, at)) return false;
  // The bytes left are looked at in one more block, overlapping the last, that reaches the value's
  // end: every test of a block holds of any of its bytes wherever the block starts (a first byte of
  // a character beyond ASCII is never one that continues another). It tests the pairs up to the
  // last byte and every byte but the last, which is tested here.
  if (at < n && n >= 17) return !(p[n - 1] >= '\t' && p[n - 1] <= '\r') && block_collapsed(p, n, n - 17);
#endif
  for (; at < n; ++at) {
    const unsigned char b = p[at];
    // Printable ASCII, and the bytes that continue a character.
    if (b > ' ' && b < 0xC2) continue;
    if (b == ' ') {
      if (p[at - 1] == ' ') return false;  // never the first byte, which is no space
      continue;
    }
    if (b < ' ') {
      if (b >= '\t' && b <= '\r') return false;
      continue;
    }
    if (is_js_space_beyond_ascii(p, n, at)) return false;
  }
  return true;
}

bool is_paragraph_continuation(const DocumentLine& line) {
  return !line.inert() && line.kind == BlockKind::paragraph && line.paragraph_open;
}

// The label a rendered line shows: 1 to 48 characters before its first ":", with no line break.
std::optional<Text> shown_label(TextView rendered) {
  const std::size_t colon = rendered.find(U':');
  if (colon == TextView::npos || colon < 1 || colon > 48) return std::nullopt;
  const TextView label = rendered.substr(0, colon);
  if (label.find_first_of(U"\r\n") != TextView::npos) return std::nullopt;
  return Text(label);
}

Text label_target(TextView label) { return Text(label) + U":"; }

constexpr std::size_t k_not_known = static_cast<std::size_t>(-1);

// The labels the parse asks for, in the order of `RecordBodyReader::KnownValue::label`.
constexpr std::size_t k_known_label_count = k_binding_labels.size() + k_descriptive_labels.size() + 1;
constexpr std::array<TextView, k_known_label_count> k_known_label_list = [] {
  std::array<TextView, k_known_label_count> out{};
  std::size_t n = 0;
  for (TextView l : k_binding_labels) out[n++] = l;
  for (TextView l : k_descriptive_labels) out[n++] = l;
  out[n] = U"At";
  return out;
}();

// The same labels in UTF-8 (they are ASCII), compared with a label's bytes at once.
constexpr std::array<std::string_view, k_known_label_count> k_known_label_bytes = {
    "Status",           "Warrant",          "Now held", "Supersedes",   "Recorded by",
    "Recorded through", "Holds until",      "Reason",   "Applies when", "Subject",
    "The product said", "Capture evidence", "At"};
static_assert([] {
  for (std::size_t i = 0; i < k_known_label_count; ++i) {
    const TextView chars = k_known_label_list[i];
    const std::string_view bytes = k_known_label_bytes[i];
    if (chars.size() != bytes.size()) return false;
    for (std::size_t k = 0; k < bytes.size(); ++k)
      if (chars[k] != static_cast<unsigned char>(bytes[k])) return false;
  }
  return true;
}());

struct KnownKey {
  TextView label;
  Text key;  // the match key of the label and ":"
};

// The labels the parse asks for, with their keys made once per process. Each key ends with the
// only ":" it holds, so no key begins another and a line carries a value of at most one of them.
const std::vector<KnownKey>& known_labels() {
  static const std::vector<KnownKey> known = [] {
    std::vector<KnownKey> labels;
    for (TextView l : k_known_label_list) labels.push_back({l, ledger_match_key(label_target(l))});
    return labels;
  }();
  return known;
}

// Asked several times per label and record: the length and the first character leave at most
// one candidate, which is then compared whole.
// The one known label a label of `size` characters that begins with `first` can be, or k_not_known.
constexpr std::size_t known_label_candidate(std::size_t size, char32_t first) {
  std::size_t i = k_not_known;
  switch (size) {
    case 2:
      i = 12;  // At
      break;
    case 6:
      i = first == U'S' ? 0 : 7;  // Status, Reason
      break;
    case 7:
      i = first == U'W' ? 1 : 9;  // Warrant, Subject
      break;
    case 8:
      i = 2;  // Now held
      break;
    case 10:
      i = 3;  // Supersedes
      break;
    case 11:
      i = first == U'R' ? 4 : 6;  // Recorded by, Holds until
      break;
    case 12:
      i = 8;  // Applies when
      break;
    case 16:
      i = first == U'R' ? 5 : first == U'T' ? 10 : 11;  // Recorded through, The product said, Capture evidence
      break;
    default:
      break;
  }
  return i;
}

constexpr std::size_t known_label_index(TextView label) {
  const std::size_t i = label.empty() ? k_not_known : known_label_candidate(label.size(), label[0]);
  if (i == k_not_known) return k_not_known;
  const TextView known = k_known_label_list[i];
  if
    consteval { return known == label ? i : k_not_known; }
  else {
    // The same characters, compared as bytes: the parse mostly asks with the label itself.
    return known.data() == label.data() || std::memcmp(known.data(), label.data(), label.size() * sizeof(char32_t)) == 0
               ? i
               : k_not_known;
  }
}

static_assert(std::equal(k_binding_labels.begin(), k_binding_labels.end(), k_known_label_list.begin()) &&
                  std::equal(k_descriptive_labels.begin(), k_descriptive_labels.end(),
                             k_known_label_list.begin() + k_binding_labels.size()),
              "the known labels do not begin with the binding and the descriptive labels");

constexpr bool every_known_label_found() {
  for (std::size_t i = 0; i < k_known_label_list.size(); ++i) {
    if (known_label_index(k_known_label_list[i]) != i) return false;
    if (known_label_text(static_cast<KnownLabel>(i)) != k_known_label_list[i]) return false;
  }
  if (known_label_text(KnownLabel::status) != U"Status" || known_label_text(KnownLabel::warrant) != U"Warrant" ||
      known_label_text(KnownLabel::now_held) != U"Now held" ||
      known_label_text(KnownLabel::supersedes) != U"Supersedes" ||
      known_label_text(KnownLabel::recorded_by) != U"Recorded by" ||
      known_label_text(KnownLabel::recorded_through) != U"Recorded through" ||
      known_label_text(KnownLabel::holds_until) != U"Holds until" ||
      known_label_text(KnownLabel::reason) != U"Reason" ||
      known_label_text(KnownLabel::applies_when) != U"Applies when" ||
      known_label_text(KnownLabel::subject) != U"Subject" ||
      known_label_text(KnownLabel::product_said) != U"The product said" ||
      known_label_text(KnownLabel::capture_evidence) != U"Capture evidence" ||
      known_label_text(KnownLabel::at) != U"At")
    return false;
  return known_label_index(U"Statu") == k_not_known && known_label_index(U"status") == k_not_known &&
         known_label_index(U"") == k_not_known;
}
static_assert(every_known_label_found(), "a known label is not found at its own place");

// The match key of `label` and ":"; a label that is not known has its key made into `scratch`.
TextView target_key_of(TextView label, std::size_t known, Text& scratch) {
  if (known != k_not_known) return known_labels()[known].key;
  scratch = ledger_match_key(label_target(label));
  return scratch;
}

// `label_value` with the match keys already made; the value is a slice of `content`.
std::optional<TextView> keyed_label_value(TextView content, TextView rendered_key, TextView label,
                                          TextView target_key) {
  if (!starts_with(rendered_key, target_key)) return std::nullopt;
  // The form the capture writes: "**", the label, ":**".
  if (starts_with(content, U"**") && starts_with(content.substr(2), label) &&
      starts_with(content.substr(2 + label.size()), U":**")) {
    return skip_spaces_tabs(content.substr(label.size() + 5));
  }
  // Otherwise the longest cut of the content that renders to the label: an unclosed "**Status:"
  // renders to "Status:" too, and a shorter cut would leave the closing "**" in the value.
  const std::size_t most = std::min(content.size(), label.size() + 1 + 64);
  for (std::size_t k = most; k >= target_key.size() && k > 0; --k) {
    if (ledger_match_key(plain_inline_text(content.substr(0, k))) == target_key) {
      return skip_spaces_tabs(content.substr(k));
    }
  }
  return std::nullopt;
}

}  // namespace

bool is_link_reference_definition_only(TextView content) {
  std::size_t lead = 0;
  while (lead < content.size() && is_space_or_tab(content[lead])) ++lead;
  if (lead >= 4 || lead >= content.size() || content[lead] != U'[') return false;
  std::size_t pos = 0;
  bool any = false;
  while (const auto next = consume_link_definition(content, pos)) {
    if (*next <= pos) break;
    pos = *next;
    any = true;
  }
  return any && trim_cm_whitespace(content.substr(pos)).empty();
}

bool is_link_reference_definition_only(std::string_view content) {
  // Only a content whose first character after at most three spaces or tabs is "[" can be one.
  std::size_t lead = 0;
  while (lead < content.size() && lead < 4 && (content[lead] == ' ' || content[lead] == '\t')) ++lead;
  if (lead >= 4 || lead >= content.size() || content[lead] != '[') return false;
  return is_link_reference_definition_only(TextView(to_text(content)));
}

namespace {

// `is_field_item` of `b`, whose containers' key `top_level` tells is a top-level list's or not.
template <typename TopLevel>
bool is_field_item_under(const DocumentLine& b, TopLevel top_level) {
  return !b.inert() && b.kind == BlockKind::paragraph && !b.paragraph_open && top_level(b) &&
         !is_link_reference_definition_only(block_content(b));
}

}  // namespace

bool is_field_item(const DocumentLine& line) {
  return is_field_item_under(line, [](const DocumentLine& b) { return is_top_level_list_key(b.containers()); });
}

std::optional<Text> label_value(TextView content, TextView rendered, TextView label) {
  Text scratch;
  const TextView target_key = target_key_of(label, known_label_index(label), scratch);
  const auto value = keyed_label_value(content, ledger_match_key(rendered), label, target_key);
  if (!value) return std::nullopt;
  return Text(*value);
}

namespace {

// The known label a field item's content gives in the form the capture writes ("**", the label,
// ":**"), or k_not_known. Such a line renders to the label, ":" and the rest, so its match key
// begins with the label's key and with no other known key: it is read without rendering it.
// The same for a label in UTF-8: the known labels are ASCII, so one with any other byte is none.
// Its bytes are compared with the one known label it can be, character by character.
std::size_t known_label_index(std::string_view label) {
  const std::size_t i =
      label.empty() ? k_not_known : known_label_candidate(label.size(), static_cast<unsigned char>(label[0]));
  if (i == k_not_known) return k_not_known;
  return label == k_known_label_bytes[i] ? i : k_not_known;
}

// No label holds a ":", so the only one that can stand there is all that comes before the first.
// Read from the content's bytes: up to that ":" a known label's characters are its bytes.
std::size_t capture_form_label(std::string_view content) {
  if (!content.starts_with("**")) return k_not_known;
  const std::string_view rest = content.substr(2);
  const std::size_t colon = rest.substr(0, 17).find(':');
  if (colon == std::string_view::npos || !rest.substr(colon).starts_with(":**")) return k_not_known;
  return known_label_index(rest.substr(0, colon));
}

// Whether the eight bytes at `p` are all ASCII.
bool eight_ascii(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return (word & 0x8080808080808080ULL) == 0;
}

// Whether the UTF-8 `bytes` hold U+2028 or U+2029 (E2 80 A8 and E2 80 A9).
bool has_line_separator_bytes(std::string_view bytes) {
  for (std::size_t at = bytes.find('\xE2'); at != std::string_view::npos; at = bytes.find('\xE2', at + 1)) {
    if (at + 2 < bytes.size() && bytes[at + 1] == '\x80' && (bytes[at + 2] == '\xA8' || bytes[at + 2] == '\xA9'))
      return true;
  }
  return false;
}

// `to_text` of the UTF-8 `bytes`, written at `out`, which has the room for it (no text has more
// characters than bytes), and moved past what was written: a view of it.
TextView put_chars(std::string_view bytes, char32_t*& out) {
  char32_t* const start = out;
  out += morvik::text::utf8_to_utf32_at(bytes, out);
  return TextView(start, static_cast<std::size_t>(out - start));
}

}  // namespace

RecordBodyReader::RecordBodyReader(std::span<const DocumentLine> body) : body_(body) {
  // Each line's members are set by their initialisers alone, not zeroed before.
  if (body.size() > k_inline_lines) {
    long_lines_.reset(new Line[body.size()]);
    lines_ = long_lines_.get();
  } else {
    lines_ = reinterpret_cast<Line*>(inline_lines_);
    for (std::size_t k = 0; k < body.size(); ++k) new (&lines_[k]) Line;
  }
  first_known_.fill(body.size());
  const auto& known = known_labels();
  const auto found = [&](std::size_t k, std::size_t i, TextView value, std::string_view value_bytes) {
    lines_[k].known = KnownValue{i, value, value_bytes};
    // The lines in the capture's form are read first.
    first_known_[i] = std::min(first_known_[i], k);
    ++known_count_[i];
  };
  // A field item in the capture's form gives its known label and value from its bytes; the other
  // field items' contents are decoded into one list, made its size at once (no text has more
  // characters than bytes), which the lines view.
  std::size_t bytes = 0, made_count = 0;
  // `is_field_item` of each line; the lines of a record mostly share their containers' key, whose
  // verdict is kept from one line to the next.
  std::uint32_t key_seen = 0;
  bool key_read = false, key_top_level = false;
  const auto top_level = [&](const DocumentLine& b) {
    if (!key_read || b.containers_key != key_seen) {
      key_seen = b.containers_key;
      key_top_level = is_top_level_list_key(b.containers());
      key_read = true;
    }
    return key_top_level;
  };
  for (std::size_t k = 0; k < body.size(); ++k) {
    Line& line = lines_[k];
    line.field_item = is_field_item_under(body[k], top_level);
    if (!line.field_item) {
      made_count += !body[k].inert() && body[k].kind == BlockKind::paragraph;
      continue;
    }
    const std::string_view bytes_of_line = body[k].content();
    if (const std::size_t i = capture_form_label(bytes_of_line); i != k_not_known) {
      line.capture_form = true;
      // Up to the value, the content is ASCII.
      found(k, i, TextView{}, skip_spaces_tabs(bytes_of_line.substr(known[i].label.size() + 5)));
      continue;
    }
    bytes += bytes_of_line.size();
    made_count += 2;
  }
  if (bytes > 0) chars_ = std::make_unique_for_overwrite<char32_t[]>(bytes);
  // Made its size at once, so that the lines' views of its texts stay where they are.
  if (made_count > 0) made_.reserve(made_count);
  const auto keep = [&](Text made) { return TextView(made_.emplace_back(std::move(made))); };
  char32_t* put = chars_.get();
  for (std::size_t k = 0; k < body.size(); ++k) {
    Line& line = lines_[k];
    // Only a paragraph's rendering is ever read: as a continuation, or for the label it shows.
    if (!line.field_item) {
      if (!body[k].inert() && body[k].kind == BlockKind::paragraph)
        line.rendered = keep(plain_inline_text(to_text(body[k].content())));
      continue;
    }
    if (line.capture_form) continue;
    // Only a field item's content and key are ever compared with a label.
    const std::string_view bytes_of_line = body[k].content();
    line.content = put_chars(bytes_of_line, put);
    const TextView content = line.content;
    line.rendered = keep(plain_inline_text(content));
    line.key = keep(ledger_match_key(line.rendered));
    // The parse asks for every known label; reading each line's once spares a search per question.
    for (std::size_t i = 0; i < known.size(); ++i) {
      if (!starts_with(line.key, known[i].key)) continue;
      if (const auto value = keyed_label_value(content, line.key, known[i].label, known[i].key))
        found(k, i, *value, bytes_of(content, bytes_of_line, *value));
      break;
    }
  }
  for (std::size_t i = 0; i < known.size(); ++i) {
    const std::size_t k = first_known_[i];
    if (k == body.size()) continue;
    const std::string_view value = lines_[k].known.bytes;
    // A collapsed value holds no line separator, which is white space.
    const bool collapsed = is_collapsed(value);
    const bool continued = k + 1 < body.size() && is_paragraph_continuation(body[k + 1]);
    first_[i] = FirstValue{value, collapsed && !continued,
                           (!collapsed && has_line_separator_bytes(value)) || (continued && line_separator_at(k, {}))};
  }
}

RecordBodyReader::RecordBodyReader(RecordBodyReader&& other) noexcept { *this = std::move(other); }

RecordBodyReader& RecordBodyReader::operator=(RecordBodyReader&& other) noexcept {
  static_assert(std::is_trivially_copyable_v<Line> && std::is_trivially_destructible_v<Line>);
  if (this == &other) return *this;
  body_ = other.body_;
  long_lines_ = std::move(other.long_lines_);
  if (long_lines_) {
    lines_ = long_lines_.get();
  } else {
    std::memcpy(inline_lines_, other.inline_lines_, body_.size() * sizeof(Line));
    lines_ = reinterpret_cast<Line*>(inline_lines_);
  }
  made_ = std::move(other.made_);
  chars_ = std::move(other.chars_);
  first_known_ = other.first_known_;
  known_count_ = other.known_count_;
  first_ = other.first_;
  other.body_ = {};
  other.lines_ = nullptr;
  return *this;
}

bool RecordBodyReader::written_at(std::size_t k, std::string_view bytes) const {
  if (k + 1 < body_.size() && is_paragraph_continuation(body_[k + 1])) return false;
  return is_collapsed(bytes);
}

std::string_view RecordBodyReader::bytes_of(TextView chars, std::string_view bytes, TextView value) {
  // The value is a slice of the characters, which the bytes decode to one character at a time.
  std::size_t at = 0;
  auto skipped = static_cast<std::size_t>(value.data() - chars.data());
  // Eight ASCII characters are eight bytes.
  for (; skipped >= 8 && bytes.size() - at >= 8 && eight_ascii(bytes.data() + at); skipped -= 8) at += 8;
  for (; skipped > 0 && at < bytes.size(); --skipped)
    at += static_cast<unsigned char>(bytes[at]) < 0x80 ? 1 : morvik::text::decode_utf8_at(bytes, at).length;
  return bytes.substr(at);
}

bool RecordBodyReader::line_separator_at(std::size_t k, std::string_view bytes) const {
  // A value runs to the end of its line, so `bytes` are all of its characters.
  if (has_line_separator_bytes(bytes)) return true;
  for (std::size_t next = k + 1; next < body_.size() && is_paragraph_continuation(body_[next]); ++next) {
    if (has_line_separator(lines_[next].rendered)) return true;
  }
  return false;
}

std::optional<RecordBodyReader::Value> RecordBodyReader::value_at(std::size_t k, TextView label, std::size_t known,
                                                                  TextView target_key, Text& room) const {
  const Line& line = lines_[k];
  if (!line.field_item) return std::nullopt;
  if (known != k_not_known) {
    if (line.known.label != known) return std::nullopt;
    if (!line.capture_form) return Value{line.known.value, line.known.bytes};
    room = to_text(line.known.bytes);
    return Value{room, line.known.bytes};
  }
  // A line read in the capture's form has neither characters nor a key made; another label is
  // rare enough to make them.
  const std::string_view bytes = body_[k].content();
  TextView content = line.content;
  Text made;
  if (line.capture_form) {
    room = to_text(bytes);
    content = room;
    made = ledger_match_key(plain_inline_text(content));
  }
  const TextView key = line.capture_form ? TextView(made) : line.key;
  if (!starts_with(key, target_key)) return std::nullopt;
  const auto value = keyed_label_value(content, key, label, target_key);
  if (!value) return std::nullopt;
  return Value{*value, bytes_of(content, bytes, *value)};
}

std::pair<std::size_t, RecordBodyReader::Value> RecordBodyReader::first_value(TextView label, Text& room) const {
  Text scratch;
  const std::size_t known = known_label_index(label);
  const TextView target_key = known != k_not_known ? TextView{} : target_key_of(label, known, scratch);
  for (std::size_t k = known != k_not_known ? first_known_[known] : 0; k < body_.size(); ++k) {
    if (const auto value = value_at(k, label, known, target_key, room)) return {k, *value};
  }
  return {body_.size(), Value{}};
}

Text RecordBodyReader::field_value(TextView label) const {
  // The value and its continuation lines, joined by one space, collapsed and trimmed in one pass
  // into a text made its size at once: most values are read from a single line and need no change.
  Text room;
  const auto [k, found] = first_value(label, room);
  if (k == body_.size()) return {};
  const TextView value = found.chars;
  std::size_t end = k + 1;
  while (end < body_.size() && is_paragraph_continuation(body_[end])) ++end;
  if (end == k + 1 && is_collapsed(value)) return Text(value);
  const auto each_kept = [&](auto&& put) {
    bool gap = false, any = false;
    const auto part = [&](TextView t) {
      for (char32_t c : t) {
        if (is_js_space(c)) {
          gap = any;
          continue;
        }
        if (gap) put(U' ');
        put(c);
        gap = false;
        any = true;
      }
    };
    part(value);
    for (std::size_t next = k + 1; next < end; ++next) {
      gap = any;
      part(lines_[next].rendered);
    }
  };
  std::size_t size = 0;
  each_kept([&size](char32_t) { ++size; });
  Text out(size, U' ');
  std::size_t n = 0;
  each_kept([&out, &n](char32_t c) { out[n++] = c; });
  return out;
}

std::optional<Text> RecordBodyReader::written_value(TextView label) const {
  const auto bytes = written_bytes(label);
  if (!bytes || (bytes->empty() && value_count(label) == 0)) return std::nullopt;
  return to_text(*bytes);
}

std::optional<std::string_view> RecordBodyReader::written_bytes(TextView label) const {
  if (const std::size_t known = known_label_index(label); known != k_not_known)
    return written_bytes(static_cast<KnownLabel>(known));
  Text room;
  const auto [k, value] = first_value(label, room);
  if (k == body_.size()) return std::string_view{};
  if (!written_at(k, value.bytes)) return std::nullopt;
  return value.bytes;
}

std::string_view RecordBodyReader::value_bytes(TextView label) const {
  if (const std::size_t known = known_label_index(label); known != k_not_known) return first_[known].bytes;
  Text room;
  return first_value(label, room).second.bytes;
}

Text RecordBodyReader::uncollapsed_field_value(TextView label) const {
  Text room;
  const auto [k, value] = first_value(label, room);
  if (k == body_.size()) return {};
  Text joined(value.chars);
  for (std::size_t next = k + 1; next < body_.size() && is_paragraph_continuation(body_[next]); ++next) {
    joined.push_back(U' ');
    joined.append(lines_[next].rendered);
  }
  return joined;
}

bool RecordBodyReader::value_has_line_separator(TextView label) const {
  if (const std::size_t known = known_label_index(label); known != k_not_known) return first_[known].line_separator;
  Text room;
  const auto [k, value] = first_value(label, room);
  return k != body_.size() && line_separator_at(k, value.bytes);
}

// The known labels begin with the binding labels and then the descriptive labels.
std::array<std::size_t, k_binding_labels.size()> RecordBodyReader::binding_value_counts() const {
  std::array<std::size_t, k_binding_labels.size()> counts;
  std::copy_n(known_count_.begin(), counts.size(), counts.begin());
  return counts;
}

std::array<bool, k_binding_labels.size() + k_descriptive_labels.size()> RecordBodyReader::checked_line_separators()
    const {
  std::array<bool, k_binding_labels.size() + k_descriptive_labels.size()> separators;
  for (std::size_t i = 0; i < separators.size(); ++i) separators[i] = first_[i].line_separator;
  return separators;
}

std::vector<Text> RecordBodyReader::field_values(TextView label) const {
  Text scratch, room;
  const std::size_t known = known_label_index(label);
  const TextView target_key = target_key_of(label, known, scratch);
  std::vector<Text> values;
  for (std::size_t k = 0; k < body_.size(); ++k) {
    if (const auto value = value_at(k, label, known, target_key, room)) values.emplace_back(trim_js(value->chars));
  }
  return values;
}

std::size_t RecordBodyReader::value_count(TextView label) const {
  Text scratch, room;
  const std::size_t known = known_label_index(label);
  if (known != k_not_known) return known_count_[known];
  const TextView target_key = target_key_of(label, known, scratch);
  std::size_t count = 0;
  for (std::size_t k = 0; k < body_.size(); ++k) {
    if (value_at(k, label, known, target_key, room)) ++count;
  }
  return count;
}

std::optional<FieldItem> RecordBodyReader::item_at(std::size_t k) const {
  const DocumentLine& b = body_[k];
  if (b.inert() || b.kind != BlockKind::paragraph) return std::nullopt;
  // A line in the capture's form shows its known label.
  const Line& line = lines_[k];
  auto label =
      line.capture_form ? std::optional<Text>(known_labels()[line.known.label].label) : shown_label(line.rendered);
  if (!label) return std::nullopt;
  FieldItem item{std::move(*label), k, false, {}};
  if (line.field_item) {
    item.read = true;
    return item;
  }
  const std::string shown = to_utf8(item.label);
  if (is_link_reference_definition_only(block_content(body_[k]))) {
    item.why =
        "it is a LINK REFERENCE DEFINITION, which Markdown consumes: the bullet renders EMPTY, so nobody "
        "reading the page sees this field at all. Write the value as ordinary text — `- **" +
        shown + ":** …` — rather than as `- [" + shown + "]: …`";
  } else if (b.paragraph_open) {
    item.why =
        "it continues the paragraph above it, so a reader sees it as part of that value rather than as a "
        "line of its own";
  } else if (!b.containers().empty()) {
    const std::string where = b.containers().find("quote") != std::string::npos ? "a block quote" : "another list item";
    item.why = "it is nested inside " + where +
               ", so a reader sees it as material UNDER a field rather than as a field of this record";
  } else {
    item.why = "it is not written as a list item, and every governance field of a record is one";
  }
  return item;
}

std::vector<FieldItem> RecordBodyReader::field_items() const {
  std::vector<FieldItem> items;
  items.reserve(body_.size());
  for (std::size_t k = 0; k < body_.size(); ++k) {
    if (auto item = item_at(k)) items.push_back(std::move(*item));
  }
  return items;
}

std::vector<FieldItem> RecordBodyReader::unread_field_items() const {
  std::vector<FieldItem> items;
  for (std::size_t k = 0; k < body_.size(); ++k) {
    // A field item is read; any other line is an item only when it shows a label.
    if (lines_[k].field_item) continue;
    if (auto item = item_at(k)) items.push_back(std::move(*item));
  }
  return items;
}

std::vector<Text> RecordBodyReader::rendered_lines() const {
  std::vector<Text> out;
  out.reserve(body_.size());
  for (const DocumentLine& line : body_) out.push_back(plain_inline_text(to_text(line.content())));
  return out;
}

std::vector<Text> rendered_lines(std::span<const DocumentLine> body) { return RecordBodyReader(body).rendered_lines(); }
Text field_value(std::span<const DocumentLine> body, TextView label) {
  return RecordBodyReader(body).field_value(label);
}
std::vector<Text> field_values(std::span<const DocumentLine> body, TextView label) {
  return RecordBodyReader(body).field_values(label);
}
std::vector<FieldItem> field_items(std::span<const DocumentLine> body) { return RecordBodyReader(body).field_items(); }

Text before_separator(TextView value) { return Text(before_separator_view(value)); }

TextView before_separator_view(TextView value) {
  for (std::size_t i = 0; i < value.size(); ++i) {
    const bool spaced_separator =
        i + 2 < value.size() && is_js_space(value[i]) && is_separator(value[i + 1]) && is_js_space(value[i + 2]);
    const bool colon = i + 1 < value.size() && value[i] == U':' && is_js_space(value[i + 1]);
    if (spaced_separator || colon) return trim_js(value.substr(0, i));
  }
  return trim_js(value);
}

std::string_view before_separator_view(std::string_view value) {
  // The characters are walked in the bytes; only one beyond ASCII is decoded.
  for (std::size_t at = 0; at < value.size();) {
    // Only ":" and white space begin a reading note.
    if (const auto b = static_cast<unsigned char>(value[at]); is_printable_ascii(b) && b != ':') {
      ++at;
      continue;
    }
    const auto c = char_of_utf8(value, at);
    const std::size_t next = at + c.length;
    if (next < value.size()) {
      if (c.value == U':') {
        if (is_js_space(char_of_utf8(value, next).value)) return trim_js_utf8(value.substr(0, at));
      } else if (is_js_space(c.value)) {
        const auto separator = char_of_utf8(value, next);
        const std::size_t after = next + separator.length;
        if (after < value.size() && is_separator(separator.value) && is_js_space(char_of_utf8(value, after).value))
          return trim_js_utf8(value.substr(0, at));
      }
    }
    at = next;
  }
  return trim_js_utf8(value);
}

std::pair<std::string_view, std::string_view> split_recorded_by(std::string_view value) {
  constexpr std::string_view label = "**Standing:**";
  const std::size_t at = value.find(label);
  if (at == std::string_view::npos) return {trim_js_utf8(value), std::string_view{}};
  const auto space_or_tab_before = [&](std::size_t end) { return value[end - 1] == ' ' || value[end - 1] == '\t'; };
  std::size_t by_end = at;
  while (by_end > 0 && space_or_tab_before(by_end)) --by_end;
  if (by_end > 0) {
    if (const std::size_t start = char_start_before(value, by_end);
        is_separator(morvik::text::decode_utf8_at(value, start).value)) {
      by_end = start;
      while (by_end > 0 && space_or_tab_before(by_end)) --by_end;
    }
  }
  return {trim_js_utf8(value.substr(0, by_end)), trim_js_utf8(skip_spaces_tabs(value.substr(at + label.size())))};
}

std::pair<TextView, TextView> split_recorded_by(TextView value) {
  constexpr TextView label = U"**Standing:**";
  const std::size_t at = value.find(label);
  if (at == TextView::npos) return {trim_js(value), TextView{}};
  // The person ends before the white space, the one optional separator and the white space that
  // stand in front of the label.
  std::size_t by_end = at;
  while (by_end > 0 && is_space_or_tab(value[by_end - 1])) --by_end;
  if (by_end > 0 && is_separator(value[by_end - 1])) {
    --by_end;
    while (by_end > 0 && is_space_or_tab(value[by_end - 1])) --by_end;
  }
  return {trim_js(value.substr(0, by_end)), trim_js(skip_spaces_tabs(value.substr(at + label.size())))};
}

std::vector<std::pair<std::size_t, std::size_t>> record_id_spans(TextView text) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == U'D' && i + 2 < text.size() && text[i + 1] == U'-' && is_ascii_digit(text[i + 2])) {
      std::size_t end = i + 3;
      while (end < text.size() && is_ascii_digit(text[end])) ++end;
      spans.emplace_back(i, end);
      i = end;
    } else {
      ++i;
    }
  }
  return spans;
}

namespace {

// The order of `v`: a "Supersedes" value before its reading note, as its match key, upper-cased.
SupersessionOrder supersession_order_of(Text v) {
  if (v.empty()) return {};
  const auto spans = record_id_spans(v);
  Text residue = v;
  for (const auto& [start, end] : spans) std::fill(residue.begin() + start, residue.begin() + end, U' ');
  for (char32_t& c : residue) {
    if (c == U',' || c == U';' || c == U'&' || is_separator(c)) c = U' ';
  }
  for (std::size_t i = 0; i + 3 <= residue.size();) {
    const auto lower = [&](std::size_t k) { return residue[k] | 0x20; };
    const bool word = lower(i) == U'a' && lower(i + 1) == U'n' && lower(i + 2) == U'd' && is_ascii_alpha(residue[i]) &&
                      is_ascii_alpha(residue[i + 1]) && is_ascii_alpha(residue[i + 2]);
    if (word && (i == 0 || !is_word_char(residue[i - 1])) &&
        (i + 3 == residue.size() || !is_word_char(residue[i + 3]))) {
      residue.replace(i, 3, U"   ");
      i += 3;
    } else {
      ++i;
    }
  }
  SupersessionOrder order;
  if (!trim_js(residue).empty()) {
    order.prose = v;
    return order;
  }
  for (const auto& [start, end] : spans) order.ids.emplace_back(v.substr(start, end - start));
  return order;
}

}  // namespace

SupersessionOrder supersession_order(TextView value) {
  // Most records supersede nothing.
  if (value.empty()) return {};
  return supersession_order_of(to_upper(ledger_match_key(before_separator(value))));
}

SupersessionOrder supersession_order(std::string_view value) {
  if (value.empty()) return {};
  // Plain ids ("D-", ASCII digits) with one space between them, as most values are, hold no reading
  // note, no white space to collapse and nothing to upper-case: they are the order's ids as they stand.
  {
    SupersessionOrder order;
    std::size_t at = 0;
    while (at + 2 < value.size() && value[at] == 'D' && value[at + 1] == '-' && is_ascii_digit(value[at + 2])) {
      std::size_t end = at + 3;
      while (end < value.size() && is_ascii_digit(value[end])) ++end;
      Text& id = order.ids.emplace_back(end - at, U' ');
      std::copy(value.begin() + static_cast<std::ptrdiff_t>(at), value.begin() + static_cast<std::ptrdiff_t>(end),
                id.begin());
      if (end == value.size()) return order;
      if (value[end] != ' ') break;
      at = end + 1;
    }
  }
  if (!is_ascii(value)) return supersession_order(TextView(to_text(value)));
  // The match key of ASCII is the text with each run of white space made one space and trimmed,
  // and its upper case moves only the letters: both made in one pass.
  const std::string_view before = before_separator_view(value);
  Text v(before.size(), U' ');
  std::size_t n = 0;
  bool in_run = true;  // a leading run is trimmed away
  for (const char c : before) {
    if (is_cm_space(static_cast<unsigned char>(c))) {
      if (!in_run) v[n++] = U' ';
      in_run = true;
      continue;
    }
    v[n++] = c >= 'a' && c <= 'z' ? static_cast<char32_t>(c - 32) : static_cast<char32_t>(c);
    in_run = false;
  }
  if (n > 0 && v[n - 1] == U' ') --n;  // the trailing run
  v.resize(n);
  return supersession_order_of(std::move(v));
}

}  // namespace morvik::engine::ledger
