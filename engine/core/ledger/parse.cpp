#include "engine/core/ledger/parse.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
#include <span>
#include <tuple>
#include <utility>

#include "common/text/icu.hpp"
#include "common/text/utf8.hpp"
#include "engine/core/base/shared_work.hpp"
#include "engine/core/ledger/damage.hpp"
#include "engine/core/ledger/end_date.hpp"
#include "engine/core/ledger/fields.hpp"
#include "engine/core/ledger/text_rules.hpp"

namespace morvik::engine::ledger {
namespace {

// The sentences of the diagnostics; "{name}" marks what is filled in.
constexpr std::string_view k_record_heading_without_separator =
    R"s(A heading reads "{heading}". {id} is followed by text with no separator between them, so this is read as prose ABOUT a decision rather than as the decision itself, and it does NOT bind. If it is meant to be a record, write it as `{id} — {rest}`.)s";
constexpr std::string_view k_record_heading_not_an_identity =
    R"s(A heading reads "{heading}". {shape} is shaped like a record id and is not one — a record's identity is `D`, one hyphen and digits (`D-{digits}`) — so this is read as prose rather than as a record, and it does NOT bind. If it is meant to be a record, write its heading as `D-{digits} — …` and run `node tools/brain/check-record.mjs`.)s";
constexpr std::string_view k_record_inside_container =
    R"s({id} is written as a heading inside {where}, not at the top level of the file. Quoted and listed material is a reference to a decision rather than the decision itself, so this does NOT bind. Move the heading to the left margin if it is meant to be a record.)s";
constexpr std::string_view k_record_id_contains_invisibles =
    R"s({id}'s heading contains invisible characters inside the id itself. It reads as {id} to you and to any agent, so it IS read as that record here — but an editor searching for the plain id will not find it, and a second record could be written under the same identity. Retype the heading.)s";
constexpr std::string_view k_record_id_spelled_with_look_alikes =
    R"s({id}'s heading spells the id with {variants} — a look-alike of the plain spelling: a dash that is not the hyphen-minus, a digit of another script, or a compatibility form of the letter. It reads as {id} to you and to any agent, so it IS read as that record here — but an editor searching for the plain id will not find it, and a second record could be written under the same identity. Retype the heading as `{id}`.)s";
constexpr std::string_view k_record_id_is_decorated =
    R"s({id}'s heading writes the id with emphasis or code formatting around it. It reads as {id} to you and to any agent, so it IS read as that record here — but the formatting is easy to lose in an edit, and an editor searching for the plain id will not find it. Write the id plainly.)s";
constexpr std::string_view k_record_id_is_encoded =
    R"s({id}'s heading writes the id through Markdown or HTML encoding — a character reference, a backslash escape, or a link around it — rather than as plain characters. It reads as {id} on every screen, so it IS read as that record here; but nothing searching the file for the plain id will find it, and one edit to the encoding loses the record entirely. Write the id plainly.)s";
constexpr std::string_view k_record_heading_contains_line_separator =
    R"s({id}'s heading contains a line-separator character (U+2028 or U+2029). No renderer breaks a line there, so the whole heading is this record's — that is how it is read here — but the two characters are invisible, some editors and tools DO break on them, and a heading that reads differently to different tools is exactly what this record must never be. Retype the heading.)s";
constexpr std::string_view k_record_id_out_of_range =
    R"s({id} carries more than {max} digits. It is READ as a record here so that nothing vanishes, but no id this long is ever allocated by this product, and one that reaches the file by hand is almost always a typo. Check that this is the identity you meant.)s";
constexpr std::string_view k_duplicate_governance_field =
    R"s({id} carries {n} `{label}` lines. Only the first is read, so the record says one thing to this product and something else to anyone reading down the page. Delete the copies you did not mean.)s";
constexpr std::string_view k_governance_field_not_read =
    R"s({id} carries a line that reads as a `{label}` field to anyone looking at the page, and it is NOT read as one here: {why}. That field therefore counts as ABSENT for this record — and an absent end date means no end date, an absent status means the record does not bind. Write it as a list item at the left margin of the record, like the fields around it.)s";
constexpr std::string_view k_field_contains_line_separator =
    R"s({id}'s `{label}` value contains a line-separator character (U+2028 or U+2029). It is read here as one value, which is what a Markdown renderer shows — but the character is invisible, and a tool that treats it as a line break sees this record say something different. Retype the line.)s";
constexpr std::string_view k_supersedes_is_prose =
    R"s({id}'s `Supersedes` line is a sentence, not a list of ids — "{prose}". A supersession retires a real commitment, so it is only read when the line names ids and nothing else. NOTHING has been retired by this record. Write the ids alone (`D-004 D-011`) and put the explanation after a dash.)s";
constexpr std::string_view k_expiry_unreadable = R"s({id} cannot be relied on: {detail})s";
constexpr std::string_view k_record_not_on_its_own_line =
    R"s({id} appears after a line-separator character (U+2028 or U+2029) inside a single physical line. A Markdown renderer shows no heading there, so this is NOT read as a record and does NOT bind. Put the heading on its own line if it is meant to be a decision.)s";
constexpr std::string_view k_front_matter_swallows_record =
    R"s({id} is written as a governed record whose heading is swallowed by this file's front matter. The file opens with `---`, and the next `---` — the one that would underline this record's heading — is read as the front matter's closing delimiter instead, so the heading is metadata and the record does NOT bind. A reader without front-matter support sees the record normally, which is exactly the disagreement nothing may bind on. Put a blank line and a proper `---` front-matter close at the top of the file, or remove the opening `---`.)s";
constexpr std::string_view k_unclosed_inline_comment =
    R"s(Line {line} opens an HTML comment (`<!--`) that is never closed before the end of that paragraph. A comment only hides text once its closing `-->` is written, so NOTHING here is hidden: every reader sees the `<!--` and everything after it, and so does this product. If you meant to comment something out, close it; if you did not, delete it — a marker that looks like it hides a governance line and does not is the most misleading thing this file can contain.)s";
constexpr std::string_view k_front_matter_unclosed =
    R"s(This file begins with `---` and never closes it, so it has no front matter: that line is a horizontal rule and everything under it is ordinary content, which is what every renderer shows and what is read here. If you meant to write front matter, close it with a second `---`.)s";
constexpr std::string_view k_front_matter_ambiguous =
    R"s(This file's front matter is followed immediately by another `---` or `...` delimiter, so which block is the front matter is the reader's choice rather than the document's. Put a blank line after the front matter, or remove the second delimiter.)s";
constexpr std::string_view k_front_matter_opens_inert_region =
    R"s(This file's front matter opens something that keeps going after it ends — an HTML comment, a code fence or an HTML block. Front matter is not part of Markdown, so a reader WITHOUT front-matter support sees that construct start at the top of the file and hide everything below it, while a reader WITH front-matter support sees the file normally. The two disagree about your whole record, so nothing under it is read as governed here. Close the construct inside the front matter, or remove it.)s";
constexpr std::string_view k_inside_region_printed =
    R"s({id} is written as a complete governed record inside {region}. A Markdown renderer PRINTS that content, so anyone reading the file SEES this record — but it does NOT bind, because nothing inside it is parsed as structure. That is the dangerous combination: it reads as a commitment and governs nothing. If it is meant to be a decision, move it out; if it is an example, say so where a reader will see it, because they can see this.)s";
constexpr std::string_view k_inside_region_unclosed =
    R"s({id} is written as a complete governed record inside {region}, and that construct is never closed, so where it ends is a matter of opinion — a reader and this product can legitimately disagree about whether the record is inside it. It does NOT bind. Close the construct, or move the record out of it.)s";
constexpr std::string_view k_inside_region_hidden =
    R"s({id} is written as a complete governed record inside {region}. No Markdown renderer shows it, so nobody reading the file can see it — and it does NOT bind here either. If it is meant to be a decision, move it out; if it is an example, it is already inert and nothing further is needed.)s";

using Values = std::vector<std::pair<std::string_view, std::string>>;

// `pattern` with every "{name}" replaced by its value; the values are not searched again.
std::string fill(std::string_view pattern, const Values& values) {
  std::string out;
  out.reserve(pattern.size() + 64);
  for (std::size_t i = 0; i < pattern.size();) {
    if (pattern[i] == '{') {
      const std::size_t close = pattern.find('}', i);
      if (close != std::string_view::npos) {
        const std::string_view name = pattern.substr(i + 1, close - i - 1);
        const auto it = std::find_if(values.begin(), values.end(), [&](const auto& v) { return v.first == name; });
        if (it != values.end()) {
          out += it->second;
          i = close + 1;
          continue;
        }
      }
    }
    out.push_back(pattern[i]);
    ++i;
  }
  return out;
}

std::string u8(TextView text) { return to_utf8(text); }

struct Diagnostics {
  std::vector<LedgerDiagnostic>& out;

  void add(std::string_view kind, std::optional<std::string> id, std::string detail) {
    out.push_back(LedgerDiagnostic{std::string(kind), std::move(id), std::move(detail)});
  }
  // A diagnostic about the record `id`, whose sentence names it as {id}.
  void about(std::string_view kind, std::string id, std::string_view pattern, Values more = {}) {
    more.emplace_back("id", id);
    add(kind, std::move(id), fill(pattern, more));
  }
  void about(std::string_view kind, const Text& id, std::string_view pattern, Values more = {}) {
    about(kind, u8(id), pattern, std::move(more));
  }
};

// The ids of the records read so far, sorted on first use: most ledgers never ask.
class IdSet {
 public:
  explicit IdSet(const std::vector<LedgerRecord>& records) : records_(records) {}
  bool contains(std::string_view id) const {
    if (!sorted_) {
      for (const LedgerRecord& r : records_) ids_.push_back(r.id);
      std::sort(ids_.begin(), ids_.end());
      sorted_ = true;
    }
    return std::binary_search(ids_.begin(), ids_.end(), id);
  }

 private:
  const std::vector<LedgerRecord>& records_;
  mutable std::vector<std::string_view> ids_;
  mutable bool sorted_ = false;
};

bool counts_as_boundary(const DocumentHeading& h) { return !h.inert && h.heading.containers.empty(); }

// For each heading, the line where the body of a record under it ends (exclusive): the first line
// of the next heading outside every container and inert region, or the end of the text.
std::vector<std::size_t> body_ends(const DocumentScan& scan) {
  std::vector<std::size_t> ends(scan.headings.size(), scan.lines.size());
  for (std::size_t k = scan.headings.size(); k-- > 1;) {
    ends[k - 1] = counts_as_boundary(scan.headings[k]) ? scan.headings[k].heading.line_index : ends[k];
  }
  return ends;
}

std::span<const DocumentLine> body_of(const DocumentScan& scan, std::size_t heading, std::size_t end) {
  const std::size_t first = std::min(scan.headings[heading].heading.end_line_index + 1, end);
  return std::span<const DocumentLine>(scan.lines).subspan(first, end - first);
}

bool contains_ignoring_ascii_case(TextView text, std::string_view needle) {
  const auto lower = [](char32_t c) { return c >= U'A' && c <= U'Z' ? c + 32 : c; };
  for (std::size_t i = 0; i + needle.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < needle.size() && lower(text[i + k]) == static_cast<char32_t>(needle[k])) ++k;
    if (k == needle.size()) return true;
  }
  return false;
}

// The same for UTF-8: no byte of a character beyond ASCII is an ASCII letter, so the bytes match
// where the characters do.
bool contains_ignoring_ascii_case(std::string_view text, std::string_view needle) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  for (std::size_t i = 0; i + needle.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < needle.size() && lower(text[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return true;
  }
  return false;
}

// "-", one or more JavaScript white-space characters and "**Status:**".
bool is_status_line(TextView text) {
  if (text.empty() || text[0] != U'-') return false;
  std::size_t i = 1;
  while (i < text.size() && is_js_space(text[i])) ++i;
  return i > 1 && starts_with(text.substr(i), U"**Status:**");
}
// The same for a line in UTF-8; only a line holding "**Status:**" is decoded.
bool is_status_line(std::string_view line) {
  if (line.empty() || line[0] != '-' || line.find("**Status:**") == std::string_view::npos) return false;
  return is_status_line(TextView(to_text(line)));
}

void report_near_miss(const DocumentHeading& h, Diagnostics& diagnostics) {
  const Text shown = ledger_match_key(plain_inline_text(ledger_match_key(h.text)));
  const std::string heading = u8(utf16_prefix(h.text, 120));
  if (const auto prefix = parse_record_id_prefix(shown)) {
    diagnostics.add("record-heading-without-separator", u8(prefix->id),
                    fill(k_record_heading_without_separator,
                         {{"heading", heading}, {"id", u8(prefix->id)}, {"rest", u8(utf16_prefix(prefix->rest, 60))}}));
  } else if (const auto shape = capture_record_heading(shown)) {
    diagnostics.add("record-heading-not-an-identity", std::nullopt,
                    fill(k_record_heading_not_an_identity,
                         {{"heading", heading}, {"shape", u8(shape->shape)}, {"digits", u8(shape->digits)}}));
  }
}

void report_spelling(const RecordHead& head, const DocumentHeading& h, Diagnostics& diagnostics) {
  const Text& id = head.id;
  if (head.invisibles) diagnostics.about("record-id-contains-invisibles", id, k_record_id_contains_invisibles);
  if (!head.variant.empty()) {
    std::string variants;
    for (const Text& v : head.variant) {
      if (!variants.empty()) variants += ", ";
      variants += u8(v);
    }
    diagnostics.about("record-id-spelled-with-look-alikes", id, k_record_id_spelled_with_look_alikes,
                      {{"variants", variants}});
  }
  if (head.decorated) diagnostics.about("record-id-is-decorated", id, k_record_id_is_decorated);
  if (head.encoded) diagnostics.about("record-id-is-encoded", id, k_record_id_is_encoded);
  if (has_line_separator(h.raw_text)) {
    diagnostics.about("record-heading-contains-line-separator", id, k_record_heading_contains_line_separator);
  }
  if (id.size() >= 12) diagnostics.about("record-id-out-of-range", id, k_record_id_out_of_range, {{"max", "9"}});
}

// `field_value` of `label`, made into `made`: decoded from its bytes where it is one line's value as
// written.
TextView value_of(const RecordBodyReader& body, KnownLabel label, Text& made) {
  if (const auto written = body.written_bytes(label)) {
    made = to_text(*written);
    return made;
  }
  made = body.field_value(known_label_text(label));
  return made;
}

// What the field checks read of a record's "Supersedes" and "Holds until" values, which its fields
// read again.
struct ReadOrders {
  SupersessionOrder supersedes;
  EndDate until;
  // A date written as it stands ("2026-06-30", as most are) is read in its bytes, which are then
  // its text: `until.value` is left empty and these bytes (a view of the ledger's text) hold it.
  std::string_view until_bytes;
};

ReadOrders read_orders(const RecordBodyReader& body) {
  Text supersedes, until;
  const auto written = body.written_bytes(KnownLabel::supersedes);
  ReadOrders orders{
      written ? supersession_order(*written) : supersession_order(value_of(body, KnownLabel::supersedes, supersedes)),
      {}};
  // Ten bytes that name a day are ASCII with no space or separator at either edge, which the end
  // date's reading would trim: they are the date it reads.
  if (const auto date = body.written_bytes(KnownLabel::holds_until);
      date && date->size() == 10 && parse_instant(*date)) {
    orders.until.kind = EndDateKind::date;
    orders.until_bytes = *date;
  } else {
    orders.until = parse_end_date(value_of(body, KnownLabel::holds_until, until));
  }
  return orders;
}

void report_fields(const Text& id, const RecordBodyReader& body, const ReadOrders& orders, Diagnostics& diagnostics) {
  const auto copies = body.binding_value_counts();
  for (std::size_t i = 0; i < k_binding_labels.size(); ++i) {
    if (copies[i] >= 2) {
      diagnostics.about("duplicate-governance-field", id, k_duplicate_governance_field,
                        {{"n", std::to_string(copies[i])}, {"label", u8(k_binding_labels[i])}});
    }
  }
  for (const FieldItem& item : body.unread_field_items()) {
    if (std::find(k_binding_labels.begin(), k_binding_labels.end(), TextView(item.label)) == k_binding_labels.end()) {
      continue;
    }
    diagnostics.about("governance-field-not-read", id, k_governance_field_not_read,
                      {{"label", u8(item.label)}, {"why", item.why}});
  }
  // Checked before the value's white space is collapsed: the collapse would turn the very
  // characters this looks for into spaces.
  const auto separators = body.checked_line_separators();
  for (std::size_t i = 0; i < separators.size(); ++i) {
    if (!separators[i]) continue;
    const TextView label =
        i < k_binding_labels.size() ? k_binding_labels[i] : k_descriptive_labels[i - k_binding_labels.size()];
    diagnostics.about("field-contains-line-separator", id, k_field_contains_line_separator, {{"label", u8(label)}});
  }
  const SupersessionOrder& order = orders.supersedes;
  if (!order.prose.empty()) {
    diagnostics.about("supersedes-is-prose", id, k_supersedes_is_prose,
                      {{"prose", u8(utf16_prefix(order.prose, 120))}});
  }
  const EndDate& until = orders.until;
  if (until.kind == EndDateKind::ambiguous) {
    diagnostics.about("expiry-unreadable", id, k_expiry_unreadable, {{"detail", until.detail}});
  }
}

// Record headings that follow a line separator inside one physical line: no renderer shows a
// heading there, since CommonMark ends lines only at line feeds and carriage returns.
// Whether a text holds U+2028 or U+2029 (E2 80 A8 and E2 80 A9). Sixteen bytes at a time where
// SSE2 is there: the three bytes are looked for at sixteen places at once, so that a text of many
// lines is looked at in one pass.
bool holds_line_separator(std::string_view text) {
  const char* const p = text.data();
  const std::size_t n = text.size();
  std::size_t at = 0;
#if defined(__SSE2__)
  const __m128i lead = _mm_set1_epi8(static_cast<char>(0xE2)), second = _mm_set1_epi8(static_cast<char>(0x80)),
                last = _mm_set1_epi8(static_cast<char>(0xA9)), low_bit = _mm_set1_epi8(1);
  const auto load = [](const char* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
  for (; at + 18 <= n; at += 16) {
    const __m128i found =
        _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(load(p + at), lead), _mm_cmpeq_epi8(load(p + at + 1), second)),
                      _mm_cmpeq_epi8(_mm_or_si128(load(p + at + 2), low_bit), last));
    if (_mm_movemask_epi8(found) != 0) return true;
  }
#endif
  for (; at + 2 < n; ++at) {
    if (p[at] == '\xE2' && p[at + 1] == '\x80' && (p[at + 2] == '\xA8' || p[at + 2] == '\xA9')) return true;
  }
  return false;
}

// `separated` holds the indexes of the scan's lines that hold a line separator, in order.
void report_line_separated(const DocumentScan& scan, std::span<const std::size_t> separated, const IdSet& record_ids,
                           Diagnostics& diagnostics) {
  for (const std::size_t k : separated) {
    const DocumentLine& line = scan.lines[k];
    const Text chars = to_text(line.text());
    const TextView text = chars;
    std::size_t piece_start = text.find_first_of(U"\u2028\u2029");
    while (piece_start != TextView::npos) {
      ++piece_start;
      const std::size_t next = text.find_first_of(U"\u2028\u2029", piece_start);
      TextView piece = text.substr(piece_start, next == TextView::npos ? TextView::npos : next - piece_start);
      for (int k = 0; k < 3 && !piece.empty() && piece.front() == U' '; ++k) piece.remove_prefix(1);
      if (const auto atx = read_atx_heading(piece)) {
        if (const auto head = read_record_line(trim_js(atx->content))) {
          const bool shadowed = record_ids.contains(u8(head->id));
          diagnostics.about(shadowed ? "record-shadowed-by-line-separator" : "record-not-on-its-own-line", head->id,
                            k_record_not_on_its_own_line);
        }
      }
      piece_start = next;
    }
  }
}

// The first region (in list order) that holds offset `p`, found through the running maximum of
// the regions' ends, so that many headings against many regions stay linear.
class RegionIndex {
 public:
  explicit RegionIndex(const std::vector<InertRegion>& regions) : regions_(regions) {
    std::size_t furthest = 0;
    for (const InertRegion& r : regions) {
      furthest = std::max(furthest, r.end);
      furthest_end_.push_back(furthest);
    }
  }
  const InertRegion* containing(std::size_t p) const {
    const auto it = std::upper_bound(furthest_end_.begin(), furthest_end_.end(), p);
    if (it == furthest_end_.end()) return nullptr;
    const InertRegion& r = regions_[static_cast<std::size_t>(it - furthest_end_.begin())];
    return r.start <= p ? &r : nullptr;
  }

 private:
  const std::vector<InertRegion>& regions_;
  std::vector<std::size_t> furthest_end_;
};

std::string_view inside_region_sentence(Visibility v) {
  switch (v) {
    case Visibility::visible_literal:
      return k_inside_region_printed;
    case Visibility::ambiguous:
      return k_inside_region_unclosed;
    default:
      return k_inside_region_hidden;
  }
}

struct RawHeadings {
  std::vector<LedgerLine> lines;
  std::vector<RecordHeading> headings;
};

// The heading of the record `id` (its UTF-8), or of one read from `head`, whose lines are the scan's
// `lines` (of either kind).
template <class Line>
RecordHeading record_heading(std::string id, const ScanHeading& h, std::span<const Line> lines) {
  const std::size_t last = std::min(h.end_line_index, lines.size() - 1);
  return RecordHeading{std::move(id), h.containers, h.start, lines[last].end, h.kind};
}
template <class Line>
RecordHeading record_heading(const RecordHead& head, const ScanHeading& h, std::span<const Line> lines) {
  return record_heading(u8(head.id), h, lines);
}

RawHeadings raw_record_headings(std::string_view text) {
  RawHeadings raw;
  BlockScan scan = scan_blocks(split_char_lines(text), HonourInert::no);
  for (const ScanHeading& h : scan.headings) {
    if (const auto head = read_record_line(h.text))
      raw.headings.push_back(record_heading(*head, h, std::span<const LedgerLine>(scan.lines)));
  }
  raw.lines = std::move(scan.lines);
  return raw;
}

// Complete records (a heading with a status line under it) that sit inside an inert region: shown
// verbatim, hidden or of unknowable extent, and in no case binding.
void report_inert_records(std::string_view text, const DocumentScan& scan, const IdSet& record_ids,
                          Diagnostics& diagnostics) {
  // Without a region, no heading can sit inside one; the raw scan would find nothing to say.
  if (scan.regions.empty()) return;
  const RawHeadings raw = raw_record_headings(text);
  const RegionIndex regions(scan.regions);
  // For each raw line, the first status line at or after it.
  std::vector<std::size_t> next_status(raw.lines.size() + 1, raw.lines.size());
  for (std::size_t k = raw.lines.size(); k-- > 0;) {
    next_status[k] = is_status_line(raw.lines[k].text) ? k : next_status[k + 1];
  }
  for (const RecordHeading& h : raw.headings) {
    if (record_ids.contains(h.id)) continue;
    const InertRegion* region = regions.containing(h.index);
    if (!region) continue;
    // The opening "---" was closed by the "---" that would have underlined the record's heading.
    const bool swallowed = region->kind == "front-matter" && region->end <= h.body_start;
    const std::size_t search_end = swallowed ? text.size() : std::min(region->end, text.size());
    const auto first = std::lower_bound(raw.lines.begin(), raw.lines.end(), h.body_start,
                                        [](const LedgerLine& line, std::size_t p) { return line.start < p; });
    const std::size_t first_index = static_cast<std::size_t>(first - raw.lines.begin());
    const std::size_t status = next_status[first_index];
    if (status >= raw.lines.size() || raw.lines[status].end > search_end) continue;
    if (swallowed && status - first_index >= 24) continue;
    if (swallowed) {
      diagnostics.about("front-matter-swallows-record", h.id, k_front_matter_swallows_record);
    } else {
      diagnostics.about("record-inside-inert-region", h.id, inside_region_sentence(region->visibility),
                        {{"region", region->detail}});
    }
  }
}

void report_document(const DocumentScan& scan, Diagnostics& diagnostics) {
  for (const UnclosedComment& c : scan.unclosed_comments) {
    diagnostics.add("unclosed-inline-comment", std::string(),
                    fill(k_unclosed_inline_comment, {{"line", std::to_string(c.line + 1)}}));
  }
  if (!scan.front_matter) return;
  const FrontMatterFacts& facts = *scan.front_matter;
  if (!facts.closed) diagnostics.add("front-matter-unclosed", std::string(), std::string(k_front_matter_unclosed));
  if (facts.ambiguous) diagnostics.add("front-matter-ambiguous", std::string(), std::string(k_front_matter_ambiguous));
  if (facts.opens_inert) {
    diagnostics.add("front-matter-opens-inert-region", std::string(), std::string(k_front_matter_opens_inert_region));
  }
}

// The number of bytes at the start of `bytes` that are the UTF-8 of `chars`, as `to_utf8` writes
// it; nothing when they are not.
std::optional<std::size_t> encoded_length_at(std::string_view bytes, TextView chars) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < chars.size();) {
#if defined(__SSE2__)
    // Sixteen ASCII bytes at a time, widened to characters and compared with sixteen of them, then
    // four; where they differ, the characters are compared one at a time below, which tells how.
    if (i + 16 <= chars.size() && bytes.size() - at >= 16) {
      const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + at));
      if (_mm_movemask_epi8(sixteen) == 0) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i low = _mm_unpacklo_epi8(sixteen, zero), high = _mm_unpackhi_epi8(sixteen, zero);
        const auto at_i = [&](std::size_t k) {
          return _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars.data() + i + k));
        };
        const __m128i same = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi32(_mm_unpacklo_epi16(low, zero), at_i(0)),
                                                         _mm_cmpeq_epi32(_mm_unpackhi_epi16(low, zero), at_i(4))),
                                           _mm_and_si128(_mm_cmpeq_epi32(_mm_unpacklo_epi16(high, zero), at_i(8)),
                                                         _mm_cmpeq_epi32(_mm_unpackhi_epi16(high, zero), at_i(12))));
        if (_mm_movemask_epi8(same) == 0xFFFF) {
          i += 16;
          at += 16;
          continue;
        }
      }
    }
    if (i + 4 <= chars.size() && bytes.size() - at >= 4) {
      std::uint32_t word;
      std::memcpy(&word, bytes.data() + at, sizeof word);
      if ((word & 0x80808080U) == 0) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i widened =
            _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(word)), zero), zero);
        const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars.data() + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(widened, four)) == 0xFFFF) {
          i += 4;
          at += 4;
          continue;
        }
      }
    }
#else
    // Four ASCII characters at a time, against four bytes, again after each character beyond it.
    if (i + 4 <= chars.size() && bytes.size() - at >= 4) {
      const char32_t a = chars[i], b = chars[i + 1], c = chars[i + 2], d = chars[i + 3];
      if ((a | b | c | d) < 0x80) {
        const std::uint32_t four = std::endian::native == std::endian::little ? a | b << 8 | c << 16 | d << 24
                                                                              : a << 24 | b << 16 | c << 8 | d;
        std::uint32_t word;
        std::memcpy(&word, bytes.data() + at, sizeof word);
        if (word != four) return std::nullopt;
        i += 4;
        at += 4;
        continue;
      }
    }
#endif
    const char32_t c = chars[i++];
    if (c < 0x80) {
      if (at == bytes.size() || bytes[at] != static_cast<char>(c)) return std::nullopt;
      ++at;
      continue;
    }
    char code[4];
    const std::size_t n = encode_utf8(c, code);
    if (bytes.size() - at < n || std::string_view(code, n) != bytes.substr(at, n)) return std::nullopt;
    at += n;
  }
  return at;
}

// `value` as a record's text: a view of the ledger's `bytes` when they begin with its UTF-8, else
// bytes of its own. `bytes` must be the ledger's text, kept by the record.
FieldText prefix_text(TextView value, std::string_view bytes) {
  if (value.empty()) return {};
  if (const auto n = encoded_length_at(bytes, value)) return FieldText::viewing(bytes.substr(0, *n));
  return FieldText(to_utf8(value));
}

// The same for a value that ends `bytes` (spaces and tabs after it aside).
FieldText suffix_text(TextView value, std::string_view bytes) {
  if (value.empty()) return {};
  bytes = bytes.substr(0, bytes.find_last_not_of(" \t") + 1);
  const std::size_t n = utf8_length(value);
  if (n <= bytes.size() && encoded_length_at(bytes.substr(bytes.size() - n), value))
    return FieldText::viewing(bytes.substr(bytes.size() - n));
  return FieldText(to_utf8(value));
}

// The bytes a record's text views, or nothing when it holds its own.
std::string_view viewed(const FieldText& text) { return text.is_view() ? text.view() : std::string_view(); }

// A heading's text as a record's: an ATX heading's text follows its marker and the spaces after it,
// a setext title's its indentation, on the heading's first line.
FieldText heading_text(TextView text, std::string_view line) {
  const std::size_t indent = std::min(line.find_first_not_of(" \t"), line.size());
  const std::size_t marker = std::min(line.find_first_not_of('#', indent), line.size());
  const std::size_t after = std::min(line.find_first_not_of(" \t", marker), line.size());
  for (const std::size_t at : {after, indent}) {
    if (const auto n = encoded_length_at(line.substr(at), text); n && !text.empty())
      return FieldText::viewing(line.substr(at, *n));
  }
  return FieldText(to_utf8(text));
}

// `prefix_text` and `suffix_text` of a part of a heading against `bytes`, the UTF-8 of the heading's
// characters `heading` (or nothing when its text is its own). A part the characters begin or end
// with is the same many characters of those bytes, which need no comparing again.
// (The characters are compared as their bytes: their own comparison goes one at a time.)
FieldText heading_prefix_text(TextView heading, std::string_view bytes, TextView part) {
  if (!bytes.empty() && !part.empty() && part.size() <= heading.size() &&
      std::memcmp(heading.data(), part.data(), part.size() * sizeof(char32_t)) == 0)
    return FieldText::viewing(bytes.substr(0, utf8_length(part)));
  return prefix_text(part, bytes);
}
FieldText heading_suffix_text(TextView heading, std::string_view bytes, TextView part) {
  if (!bytes.empty() && !part.empty() && part.size() <= heading.size() &&
      std::memcmp(heading.data() + (heading.size() - part.size()), part.data(), part.size() * sizeof(char32_t)) == 0)
    return FieldText::viewing(bytes.substr(bytes.size() - utf8_length(part)));
  return suffix_text(part, bytes);
}

// `value_of` `label` and its text as a record's. A value written as it stands on its line runs to
// the end of the line and holds what the line's bytes decode to, so its UTF-8 is all of
// `value_bytes`: those bytes are its text without comparing them; a made value is compared.
std::pair<TextView, FieldText> value_and_text(const RecordBodyReader& body, TextView label, Text& made) {
  if (const auto written = body.written_bytes(label)) {
    made = to_text(*written);
    return {made, written->empty() ? FieldText() : FieldText::viewing(*written)};
  }
  made = body.field_value(label);
  return {made, prefix_text(made, body.value_bytes(label))};
}

// The text of `value_and_text` alone, which a value as written (or none) gives without its
// characters.
FieldText text_of(const RecordBodyReader& body, KnownLabel known) {
  const TextView label = known_label_text(known);
  if (const auto written = body.written_bytes(known))
    return written->empty() ? FieldText() : FieldText::viewing(*written);
  return prefix_text(body.field_value(label), body.value_bytes(label));
}

// `prefix_text` of the characters the UTF-8 `value` holds (valid, as the ledger's text is): their
// UTF-8 is `value` itself.
FieldText prefix_text(std::string_view value, std::string_view bytes) {
  if (value.empty()) return {};
  // A value cut from the front of `bytes` is their beginning without comparing them.
  if ((value.data() == bytes.data() && value.size() <= bytes.size()) || bytes.starts_with(value))
    return FieldText::viewing(bytes.substr(0, value.size()));
  return FieldText(value);
}

// `suffix_text` of the characters the UTF-8 `value` holds.
FieldText suffix_text(std::string_view value, std::string_view bytes) {
  if (value.empty()) return {};
  bytes = bytes.substr(0, bytes.find_last_not_of(" \t") + 1);
  if (bytes.ends_with(value)) return FieldText::viewing(bytes.substr(bytes.size() - value.size()));
  return FieldText(value);
}

// `to_lower` of `text`: an ASCII text is lowered here, any other through the full mapping.
Text lowered(TextView text) {
  if (std::any_of(text.begin(), text.end(), [](char32_t c) { return c >= 0x80; })) return to_lower(text);
  Text out(text);
  for (char32_t& c : out) {
    if (c >= U'A' && c <= U'Z') c += 32;
  }
  return out;
}

// `to_lower` of `text`: `text` itself when it is ASCII without a capital, which lowering leaves as
// it is; else the lowered text, made into `made`.
TextView lowered_view(TextView text, Text& made) {
  if (std::all_of(text.begin(), text.end(), [](char32_t c) { return c < 0x80 && (c < U'A' || c > U'Z'); })) return text;
  made = lowered(text);
  return made;
}

// `prefix_text` of `to_lower` of the UTF-8 `value`: ASCII without a capital is its own lowering.
FieldText lowered_prefix_text(std::string_view value, std::string_view bytes) {
  if (std::all_of(value.begin(), value.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80 && (c < 'A' || c > 'Z'); }))
    return prefix_text(value, bytes);
  return prefix_text(lowered(to_text(value)), bytes);
}

// The fields of a heading record read from `heading` (whose first line is `heading_line`) and its
// body; its texts view the ledger's text where they are its bytes, which the caller has `f` keep
// (`RecordFields::text`). A value written as it stands on its line is read in its UTF-8, which is
// the line's bytes; a made value (joined from several lines or collapsed) in its characters. They
// are read into `f`, which must be as made: the lists a parse fills hold their places made
// beforehand.
void read_heading_fields(RecordFields& f, const Text& id, const Text& position, TextView heading,
                         std::string_view heading_line, const RecordBodyReader& body, const ReadOrders& orders) {
  f.heading = heading_text(heading, heading_line);
  f.id = heading_prefix_text(heading, viewed(f.heading), id);
  f.heading_position = heading_suffix_text(heading, viewed(f.heading), position);
  // The values made where they are not one line's as written (each kept while a text views it).
  Text status_made, warrant_made, by_made, lowered_made;
  FieldText held = text_of(body, KnownLabel::now_held);
  f.position = held.empty() ? f.heading_position : std::move(held);
  if (const auto status = body.written_bytes(KnownLabel::status)) {
    if (!status->empty()) f.status_raw = FieldText::viewing(*status);
    f.status = lowered_prefix_text(before_separator_view(*status), *status);
  } else {
    const std::string_view status_bytes = body.value_bytes(U"Status");
    TextView status_raw;
    std::tie(status_raw, f.status_raw) = value_and_text(body, U"Status", status_made);
    f.status = prefix_text(lowered_view(before_separator_view(status_raw), lowered_made), status_bytes);
  }
  if (const auto warrant = body.written_bytes(KnownLabel::warrant)) {
    if (!warrant->empty()) f.warrant_raw = FieldText::viewing(*warrant);
    // The value without its "*": on the stack when it is short, as most are.
    std::array<char, 128> room;
    std::string long_room;
    std::string_view unstarred = *warrant;
    if (unstarred.find('*') != std::string_view::npos) {
      char* put = room.data();
      if (unstarred.size() > room.size()) {
        long_room.resize(unstarred.size());
        put = long_room.data();
      }
      char* const start = put;
      // The runs between the stars, copied whole.
      for (const char *from = unstarred.data(), *const end = from + unstarred.size(); from < end;) {
        const void* star = std::memchr(from, '*', static_cast<std::size_t>(end - from));
        const char* const run_end = star ? static_cast<const char*>(star) : end;
        std::memcpy(put, from, static_cast<std::size_t>(run_end - from));
        put += run_end - from;
        from = run_end + 1;
      }
      unstarred = std::string_view(start, static_cast<std::size_t>(put - start));
    }
    f.warrant = lowered_prefix_text(before_separator_view(unstarred),
                                    warrant->substr(std::min(warrant->find_first_not_of('*'), warrant->size())));
  } else {
    const std::string_view warrant_bytes = body.value_bytes(U"Warrant");
    TextView warrant_raw;
    std::tie(warrant_raw, f.warrant_raw) = value_and_text(body, U"Warrant", warrant_made);
    Text unstarred(warrant_raw);
    std::erase(unstarred, U'*');
    f.warrant = prefix_text(lowered_view(before_separator_view(unstarred), lowered_made),
                            warrant_bytes.substr(std::min(warrant_bytes.find_first_not_of('*'), warrant_bytes.size())));
  }
  f.when = text_of(body, KnownLabel::applies_when);
  f.why = text_of(body, KnownLabel::reason);
  if (const auto recorded = body.written_bytes(KnownLabel::recorded_by)) {
    const auto [by, standing] = split_recorded_by(*recorded);
    f.by = prefix_text(by, *recorded);
    f.standing = suffix_text(standing, *recorded);
  } else {
    const std::string_view recorded_bytes = body.value_bytes(U"Recorded by");
    const auto [by, standing] = split_recorded_by(value_of(body, KnownLabel::recorded_by, by_made));
    f.by = prefix_text(by, recorded_bytes);
    f.standing = suffix_text(standing, recorded_bytes);
  }
  f.supersedes.reserve(orders.supersedes.ids.size());
  for (const Text& superseded : orders.supersedes.ids) f.supersedes.push_back(to_utf8(superseded));
  f.until_kind = orders.until.kind;
  if (!orders.until_bytes.empty())
    f.until = FieldText::viewing(orders.until_bytes);
  else if (orders.until.kind == EndDateKind::date)
    f.until = prefix_text(orders.until.value, body.value_bytes(U"Holds until"));
  f.at = text_of(body, KnownLabel::at);
  constexpr std::string_view capture_act = "the capture act";
  if (const auto through = body.written_bytes(KnownLabel::recorded_through)) {
    f.captured = contains_ignoring_ascii_case(*through, capture_act);
  } else {
    Text through_made;
    f.captured = contains_ignoring_ascii_case(value_of(body, KnownLabel::recorded_through, through_made), capture_act);
  }
}

// Whether `line` can be a table row: one begins with "|" after at most three spaces, so most lines
// are told apart by their first byte.
bool may_be_table_row(std::string_view line) {
  std::size_t lead = 0;
  while (lead < line.size() && lead < 4 && line[lead] == ' ') ++lead;
  return lead < 4 && lead < line.size() && line[lead] == '|';
}

std::optional<RecordFields> table_row_fields(std::string_view line) {
  if (!may_be_table_row(line)) return std::nullopt;
  const auto cells = parse_table_row(line);
  if (!cells || cells->size() < 4) return std::nullopt;
  auto id = read_record_cell((*cells)[0]);
  if (!id) return std::nullopt;
  RecordFields f;
  f.id = to_utf8(*id);
  f.position = to_utf8(trim_js((*cells)[1]));
  f.why = to_utf8(trim_js((*cells)[2]));
  f.status = to_utf8(lowered(trim_js((*cells)[3])));
  f.table_row = true;
  return f;
}

std::vector<RecordBody> record_bodies(const std::shared_ptr<const DocumentScan>& document) {
  const DocumentScan& scan = *document;
  std::vector<RecordBody> bodies;
  const std::vector<std::size_t> ends = body_ends(scan);
  for (std::size_t k = 0; k < scan.headings.size(); ++k) {
    const DocumentHeading& h = scan.headings[k];
    if (h.inert || !h.heading.containers.empty()) continue;
    auto head = read_record_line(h.text);
    if (!head) continue;
    const auto body = body_of(scan, k, ends[k]);
    bodies.push_back(RecordBody{std::move(head->id), std::move(head->position), h.text, body, document});
  }
  return bodies;
}

std::shared_ptr<const DocumentScan> shared_scan(std::string text, KnownUtf8 known = KnownUtf8::no) {
  return std::make_shared<const DocumentScan>(scan_document(std::move(text), known));
}

// Which of a heading's places in the lists its reading filled.
struct HeadingFilled {
  bool heading = false;
  bool record = false;
};

// Where the reading of one heading puts what it finds: its own places in the lists of the parse (the
// fields and the heading only with a readout), and the diagnostics of its run of headings.
struct HeadingPlaces {
  LedgerRecord& record;
  RecordFields* fields;
  RecordHeading* heading;
  Diagnostics& diagnostics;
};

// Reads heading `k` of the scan, whose record's body ends before line `end`. What keeps the scan
// and its text alive is left to the caller to give the record and its fields.
HeadingFilled read_heading(const DocumentScan& scan, std::size_t k, std::size_t end, const HeadingPlaces& places) {
  const std::span<const DocumentLine> lines(scan.lines);
  const DocumentHeading& h = scan.headings[k];
  HeadingFilled filled;
  // A heading inside a fence, an HTML block, indented code, front matter or a comment is not
  // seen as a heading by anyone; it is passed over without a word.
  if (h.inert) return filled;
  auto head = read_record_line(h.text);
  if (!head) {
    report_near_miss(h, places.diagnostics);
    return filled;
  }
  if (places.heading) {
    // Its id is the record's, once the record's fields are read.
    if (!h.heading.containers.empty() || !places.fields) *places.heading = record_heading(*head, h.heading, lines);
    filled.heading = true;
  }
  if (!h.heading.containers.empty()) {
    // Quoted and listed material confers no identity.
    const std::string where = h.heading.containers.starts_with("quote") ? "a blockquote" : "a list item";
    places.diagnostics.about("record-inside-container", head->id, k_record_inside_container, {{"where", where}});
    return filled;
  }
  report_spelling(*head, h, places.diagnostics);
  const auto body = body_of(scan, k, end);
  const RecordBodyReader reader(body);
  ReadOrders orders = read_orders(reader);
  report_fields(head->id, reader, orders, places.diagnostics);
  LedgerRecord& record = places.record;
  if (places.fields) {
    read_heading_fields(*places.fields, head->id, head->position, h.text, lines[h.heading.line_index].text(), reader,
                        orders);
    if (places.heading) *places.heading = record_heading(places.fields->id.str(), h.heading, lines);
    record.id = places.fields->id;
    record.position = places.fields->heading_position;
  } else {
    record.id = u8(head->id);
    record.position = u8(head->position);
  }
  record.heading = h.text;
  record.heading_kind = h.heading.kind;
  record.body_lines = body;
  record.start = h.heading.start;
  record.end = body.empty() ? record.start : body.back().end;
  filled.record = true;
  return filled;
}

// Moves the items whose heading filled them (`filled[k + first].*which` for item k) to the front, in
// order, and drops the rest.
template <class Item>
void keep_filled(std::vector<Item>& items, const std::vector<HeadingFilled>& filled, bool HeadingFilled::*which,
                 std::size_t first) {
  std::size_t put = 0;
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (!(filled[k + first].*which)) continue;
    if (put != k) items[put] = std::move(items[k]);
    ++put;
  }
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(put), items.end());
}

// The headings are read in runs of this many, each run by one thread; a ledger of 1,024 headings or
// more is read on this thread and up to six helpers. The headings are the longest part of a
// ledger's reading that threads can share, and on a machine of many processors the helpers that
// other shares leave idle shorten it (with three, the step took 10-20% longer).
constexpr std::size_t k_heading_run = 16;
constexpr unsigned k_heading_helpers = 6;

// How many of the first headings (at most a run's) fill no place, being inert or no record's: most
// often the title above the records. The lists hold no place for them, so that when no other heading
// leaves its place empty, none is moved when the empty ones are dropped. A heading whose reading
// fails ends them; its run meets the failure again, in ledger order.
std::size_t headings_filling_nothing(const DocumentScan& scan) {
  std::size_t k = 0;
  try {
    while (k < std::min(scan.headings.size(), k_heading_run) &&
           (scan.headings[k].inert || !read_record_line(scan.headings[k].text)))
      ++k;
  } catch (...) {
  }
  return k;
}

// The lists a reading fills with a place for each heading, made beforehand.
struct HeadingLists {
  std::vector<LedgerRecord> records;
  std::vector<RecordFields> fields;
  std::vector<RecordHeading> headings;
};

// Sizes the lists for `count` headings; a few table rows fit beside the fields.
void size_heading_lists(HeadingLists& lists, std::size_t count) {
  lists.records.resize(count);
  lists.headings.resize(count);
  lists.fields.reserve(count + 16);
  lists.fields.resize(count);
}

// The lines of `text` after the first that begin with "#": about as many as its headings, which a
// ledger writes at the start of a line.
std::size_t hash_led_lines(std::string_view text) {
  std::size_t count = 0, at = 0;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n'), hash = _mm_set1_epi8('#');
  // Each lane counts the line starts it saw, up to 255 sixteen-byte steps at a time.
  while (at + 17 <= text.size()) {
    __m128i lanes = _mm_setzero_si128();
    for (int steps = 0; steps < 255 && at + 17 <= text.size(); ++steps, at += 16) {
      const auto* p = reinterpret_cast<const __m128i*>(text.data() + at);
      const __m128i breaks = _mm_cmpeq_epi8(_mm_loadu_si128(p), lf);
      const __m128i hashes =
          _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at + 1)), hash);
      lanes = _mm_sub_epi8(lanes, _mm_and_si128(breaks, hashes));
    }
    count += lane_total(lanes);
  }
#endif
  for (; at + 1 < text.size(); ++at) count += text[at] == '\n' && text[at + 1] == '#';
  return count;
}

// The parse of one scanned document; with `readout`, also every record's fields and the shown record
// headings, read from the same scan and the same body readers. `lists`, when given, were made for
// about as many headings as the scan found.
LedgerParse parse_scanned(const std::shared_ptr<const DocumentScan>& document, LedgerReadout* readout,
                          HeadingLists&& lists = {}, bool may_hold_line_separator = true) {
  const DocumentScan& scan = *document;
  const std::string_view text = document->source->utf8;
  LedgerParse out;
  // Each heading reads into its own places, which only it writes, so that the headings can be read
  // on several threads; the places it did not fill are then dropped. Every record starts at a
  // heading, so the lists are made their size at once.
  const std::size_t count = scan.headings.size();
  // Heading k has the place k - first.
  const std::size_t first = headings_filling_nothing(scan);
  size_heading_lists(lists, count - first);
  out.records = std::move(lists.records);
  if (readout) {
    readout->headings = std::move(lists.headings);
    readout->fields = std::move(lists.fields);
  }
  std::vector<HeadingFilled> filled(count);
  // A run also reads the lines from its first heading's up to the next run's (the first run from the
  // first line, the last to the end): their block kinds, their table rows and whether they hold a
  // line separator. A text without a heading is one run.
  const std::size_t runs = std::max<std::size_t>(1, (count + k_heading_run - 1) / k_heading_run);
  const auto first_line_of = [&](std::size_t run) {
    return run == 0 ? 0 : run < runs ? scan.headings[run * k_heading_run].heading.line_index : scan.lines.size();
  };
  out.block_kinds.resize(scan.lines.size());
  std::vector<std::vector<LedgerDiagnostic>> run_diagnostics(runs);
  std::vector<std::vector<RecordFields>> run_rows(runs);
  std::vector<std::vector<std::size_t>> run_separated(runs);
  std::vector<std::exception_ptr> run_failures(runs);
  const std::vector<std::size_t> ends = body_ends(scan);
  const auto read_run = [&](std::size_t run) {
    Diagnostics diagnostics{run_diagnostics[run]};
    try {
      // The headings before the first place fill nothing: their places are never written.
      LedgerRecord unwritten;
      for (std::size_t k = run * k_heading_run; k < std::min(count, (run + 1) * k_heading_run); ++k) {
        const bool placed = k >= first;
        const HeadingPlaces places{placed ? out.records[k - first] : unwritten,
                                   readout && placed ? &readout->fields[k - first] : nullptr,
                                   readout && placed ? &readout->headings[k - first] : nullptr, diagnostics};
        filled[k] = read_heading(scan, k, ends[k], places);
      }
      const std::size_t first_line = first_line_of(run), end_line = first_line_of(run + 1);
      // The run's lines are looked at one by one for a line separator only when their text holds one.
      const bool separated =
          may_hold_line_separator && first_line < end_line &&
          holds_line_separator(
              text.substr(scan.lines[first_line].start, scan.lines[end_line - 1].end - scan.lines[first_line].start));
      for (std::size_t i = first_line; i < end_line; ++i) {
        const DocumentLine& line = scan.lines[i];
        out.block_kinds[i] = line.kind;
        if (separated && holds_line_separator(line.text())) run_separated[run].push_back(i);
        if (!readout || line.inert() || !may_be_table_row(line.text())) continue;
        if (auto row = table_row_fields(line.text())) run_rows[run].push_back(std::move(*row));
      }
    } catch (...) {
      run_failures[run] = std::current_exception();
    }
  };
  share_items(runs, read_run, k_heading_helpers);
  // The first failure in ledger order is the one a reading on one thread would have met.
  for (const std::exception_ptr& failure : run_failures)
    if (failure) std::rethrow_exception(failure);
  keep_filled(out.records, filled, &HeadingFilled::record, first);
  // Each record keeps the scan, and each record's fields its text, given here on one thread: every
  // copy of a shared pointer counts on the same counter, which threads copying it at once contend
  // for (the reading of the headings took about a quarter longer).
  for (LedgerRecord& record : out.records) record.document = document;
  if (readout) {
    keep_filled(readout->fields, filled, &HeadingFilled::record, first);
    keep_filled(readout->headings, filled, &HeadingFilled::heading, first);
    for (RecordFields& fields : readout->fields) fields.text = scan.source;
  }
  for (std::vector<LedgerDiagnostic>& some : run_diagnostics)
    for (LedgerDiagnostic& d : some) out.diagnostics.push_back(std::move(d));
  Diagnostics diagnostics{out.diagnostics};
  const IdSet record_ids(out.records);
  std::vector<std::size_t> separated;
  for (const std::vector<std::size_t>& some : run_separated)
    separated.insert(separated.end(), some.begin(), some.end());
  report_line_separated(scan, separated, record_ids, diagnostics);
  report_inert_records(text, scan, record_ids, diagnostics);
  report_document(scan, diagnostics);
  out.inert = scan.regions;
  out.front_matter = scan.front_matter;
  out.line_count = scan.lines.size();
  out.heading_count = scan.headings.size();
  if (readout) {
    for (std::vector<RecordFields>& rows : run_rows)
      for (RecordFields& row : rows) readout->fields.push_back(std::move(row));
  }
  return out;
}

}  // namespace

LedgerParse parse_ledger(std::string owned) { return parse_scanned(shared_scan(std::move(owned)), nullptr); }

LedgerReadout read_ledger(std::string text) { return read_scanned_ledger(scan_ledger(std::move(text))); }

std::shared_ptr<const DocumentScan> scan_ledger(std::string text) {
  text.erase(0, marks_length(text));
  return shared_scan(std::move(text));
}

namespace {

// `may_hold_line_separator` false: the document's text is known to hold neither U+2028 nor U+2029.
LedgerReadout read_scanned_ledger(std::shared_ptr<const DocumentScan> document, HeadingLists&& lists,
                                  bool may_hold_line_separator = true) {
  LedgerReadout readout;
  readout.document = std::move(document);
  readout.parse = parse_scanned(readout.document, &readout, std::move(lists), may_hold_line_separator);
  return readout;
}

}  // namespace

LedgerReadout read_scanned_ledger(std::shared_ptr<const DocumentScan> document) {
  return read_scanned_ledger(std::move(document), HeadingLists{});
}

namespace {

struct KeptReading {
  std::mutex mutex;
  std::shared_ptr<const DecodedLedger> reading;
};
// Never destroyed: taking a whole reading apart when the process ends would only cost time.
KeptReading& kept_reading() {
  static KeptReading& kept = *new KeptReading;
  return kept;
}

// The reading kept when it was decoded from `bytes`. The reading's own text tells whether it was
// decoded from the same bytes, so no copy of them is kept beside it: it is those bytes when they are
// UTF-8, and differs from them where they are not (it holds U+FFFD there).
std::shared_ptr<const DecodedLedger> kept_reading_of(std::string_view bytes) {
  KeptReading& kept = kept_reading();
  const std::lock_guard lock(kept.mutex);
  if (kept.reading && kept.reading->byte_count == bytes.size() && kept.reading->text() == bytes) return kept.reading;
  return nullptr;
}

// `has_non_text` of `bytes`, in pieces of about 8 KiB looked at on a few threads when there are 512
// or more (4 MiB: one thread looks at 1 MiB in about a quarter of a millisecond, less than starting
// the helpers costs). Each piece but the first starts at a byte that is no UTF-8 continuation byte:
// where the text before it is UTF-8, a character starts there, so each piece is read as the whole
// text is read, and the pieces (which together cover it) find damage exactly when the whole holds
// some.
constexpr std::size_t k_piece = 8 * 1024;

bool holds_non_text(std::string_view bytes) {
  const std::size_t pieces = bytes.size() / k_piece;
  if (pieces < 512) return has_non_text(bytes);
  const auto continues = [&](std::size_t at) { return (static_cast<unsigned char>(bytes[at]) & 0xC0) == 0x80; };
  std::vector<std::size_t> starts(pieces + 1, bytes.size());
  starts[0] = 0;
  for (std::size_t i = 1; i < pieces; ++i) {
    std::size_t at = std::max(i * k_piece, starts[i - 1]);
    while (at < bytes.size() && continues(at)) ++at;
    starts[i] = at;
  }
  std::atomic<bool> found{false};
  share_items(pieces, [&](std::size_t i) {
    if (found.load(std::memory_order_relaxed)) return;
    if (has_non_text(bytes.substr(starts[i], starts[i + 1] - starts[i]))) found.store(true, std::memory_order_relaxed);
  });
  return found.load();
}

// `holds_non_text` of `bytes` and, where the same look told it, `holds_uncommon_characters` of the
// text they are: bytes read on one thread are looked at once for both.
struct BytesLook {
  bool non_text = false;
  std::optional<bool> uncommon;
  bool may_hold_line_separator = true;  // false when the same look found none
};
BytesLook look_at_bytes(std::string_view bytes) {
  if (bytes.size() / k_piece >= 512) return {holds_non_text(bytes), std::nullopt};
  const TextLook look = look_at_text(bytes);
  if (look.non_text) return {true, std::nullopt};
  return {false, look.uncommon, look.line_separator};
}

// The size from which a ledger's reading loads ICU beside its scan.
constexpr std::size_t k_icu_ahead_size = 64 * 1024;
// The size up to which a ledger's reading makes the parse's lists beside its scan.
constexpr std::size_t k_lists_ahead_limit = 8 * 1024 * 1024;

// The reading of the UTF-8 `text`, decoded from `byte_count` bytes (`non_text`: has_non_text of it),
// kept for the next request of the same bytes.
std::shared_ptr<const DecodedLedger> read_and_keep(std::string text, std::size_t byte_count, bool non_text,
                                                   const BytesLook& look = {}) {
  auto decoded = std::make_shared<DecodedLedger>();
  decoded->byte_count = byte_count;
  decoded->non_text = non_text;
  // The readout keeps the one text; a copy is made only for the rare file that begins with
  // byte-order marks, which the readout's text leaves out.
  if (marks_length(text) > 0) decoded->with_marks = text;
  decoded->uncommon = look.uncommon ? *look.uncommon : holds_uncommon_characters(text);
  // The lists the parse fills, a place for each heading, are made while the text is scanned. Those
  // of a ledger of 8 MiB or more are made after it, from the memory the scan lets go: made beside
  // it, they would add their size to the request's peak.
  SideWork<HeadingLists> lists;
  if (text.size() >= k_icu_ahead_size && text.size() < k_lists_ahead_limit) {
    lists = side_work([count = hash_led_lines(text) + 1] {
      HeadingLists made;
      size_heading_lists(made, count);
      return made;
    });
  }
  // Bytes that are text are UTF-8, and so is what other bytes decode to: the scan need not check.
  text.erase(0, marks_length(text));
  // The record grammar reads character properties through ICU, whose library is loaded at its
  // first use: for a ledger of some size that holds characters ICU is asked about, it is loaded
  // beside the scan, ready when the parse asks. Loading it takes the process's memory-map lock, which
  // every fresh page of the scan waits on, so a ledger that needs no ICU never loads it. A load that
  // fails is met again, and said, where the parse asks.
  SideWork<void> icu_loaded;
  if (text.size() >= k_icu_ahead_size && decoded->uncommon) {
    icu_loaded = side_work([] { (void)morvik::text::libicu(); });
  }
  const auto document = shared_scan(std::move(text), KnownUtf8::yes);
  decoded->readout =
      read_scanned_ledger(document, lists.valid() ? lists.get() : HeadingLists{}, look.may_hold_line_separator);
  KeptReading& kept = kept_reading();
  const std::lock_guard lock(kept.mutex);
  kept.reading = decoded;
  return decoded;
}

}  // namespace

// Bytes that are not UTF-8 hold the damage themselves (has_non_text counts them as the U+FFFD they
// decode to), so the one look at the bytes tells both whether they are the text and whether the text
// is damaged.
std::shared_ptr<const DecodedLedger> read_ledger_bytes(std::string_view bytes) {
  if (auto kept = kept_reading_of(bytes)) return kept;
  const BytesLook look = look_at_bytes(bytes);
  if (look.non_text) return read_and_keep(decoded_utf8(bytes), bytes.size(), true);
  return read_and_keep(std::string(bytes), bytes.size(), false, look);
}

std::shared_ptr<const DecodedLedger> read_ledger_bytes(std::string&& bytes) {
  if (auto kept = kept_reading_of(bytes)) {
    if (!kept->non_text) std::string().swap(bytes);
    return kept;
  }
  const std::size_t byte_count = bytes.size();
  // Bytes that are text are the text itself, taken over; only a file that is not text keeps its
  // bytes beside the text, to place the damage in.
  const BytesLook look = look_at_bytes(bytes);
  if (!look.non_text) return read_and_keep(std::move(bytes), byte_count, false, look);
  return read_and_keep(decoded_utf8(bytes), byte_count, true);
}

std::shared_ptr<const DecodedLedger> kept_ledger_reading() {
  KeptReading& kept = kept_reading();
  const std::lock_guard lock(kept.mutex);
  return kept.reading;
}

void release_kept_reading() {
  std::shared_ptr<const DecodedLedger> released;
  KeptReading& kept = kept_reading();
  {
    const std::lock_guard lock(kept.mutex);
    released.swap(kept.reading);
  }
}

std::vector<RecordBody> collect_ledger_records(std::string text) { return record_bodies(shared_scan(std::move(text))); }

std::vector<RecordHeading> parse_ledger_records(std::string_view text, HonourInert honour) {
  if (honour == HonourInert::no) {
    if (!morvik::text::is_valid_utf8(text)) return raw_record_headings(decoded_utf8(text)).headings;
    return raw_record_headings(text).headings;
  }
  const DocumentScan scan = scan_document(std::string(text));
  const std::span<const DocumentLine> lines(scan.lines);
  std::vector<RecordHeading> out;
  for (const DocumentHeading& h : scan.headings) {
    if (h.inert) continue;
    if (const auto head = read_record_line(h.text)) out.push_back(record_heading(*head, h.heading, lines));
  }
  return out;
}

std::vector<RecordFields> parse_ledger_fields(std::string text) {
  text.erase(0, marks_length(text));
  const auto document = shared_scan(std::move(text));
  const DocumentScan& scan = *document;
  std::vector<RecordFields> out;
  const std::vector<std::size_t> ends = body_ends(scan);
  for (std::size_t k = 0; k < scan.headings.size(); ++k) {
    const DocumentHeading& h = scan.headings[k];
    if (h.inert || !h.heading.containers.empty()) continue;
    const auto head = read_record_line(h.text);
    if (!head) continue;
    const RecordBodyReader reader(body_of(scan, k, ends[k]));
    RecordFields& f = out.emplace_back();
    f.text = scan.source;
    read_heading_fields(f, head->id, head->position, h.text, scan.lines[h.heading.line_index].text(), reader,
                        read_orders(reader));
  }
  for (const DocumentLine& line : scan.lines) {
    if (line.inert()) continue;
    if (auto row = table_row_fields(line.text())) out.push_back(std::move(*row));
  }
  return out;
}

}  // namespace morvik::engine::ledger
