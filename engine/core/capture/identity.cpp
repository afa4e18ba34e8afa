#include "engine/core/capture/identity.hpp"

#include <algorithm>
#include <cmath>

#include "engine/core/base/shared_work.hpp"
#include "engine/core/js/js_text.hpp"
#include "engine/core/ledger/apparatus.hpp"
#include "engine/core/ledger/document.hpp"
#include "engine/core/ledger/parse.hpp"
#include "engine/core/ledger/record.hpp"
#include "engine/core/ledger/text_rules.hpp"

namespace morvik::engine {
using namespace ledger;
namespace {

bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

std::optional<double> digits_value(TextView digits) {
  if (digits.empty()) return std::nullopt;
  double value = 0;
  for (char32_t c : digits) value = value * 10 + static_cast<double>(c - U'0');
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// The first run of ASCII digits in `text`.
std::optional<double> first_digit_run(TextView text) {
  std::size_t begin = 0;
  while (begin < text.size() && !is_ascii_digit(text[begin])) ++begin;
  std::size_t end = begin;
  while (end < text.size() && is_ascii_digit(text[end])) ++end;
  return digits_value(text.substr(begin, end - begin));
}

TextView without_marks(TextView text) {
  while (!text.empty() && text.front() == 0xFEFF) text.remove_prefix(1);
  return text;
}

std::string padded(std::uint64_t n) {
  std::string digits = std::to_string(n);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  return digits;
}

}  // namespace

std::optional<double> record_number(TextView id) {
  if (id.size() < 2) return std::nullopt;
  const TextView rest = id.substr(2);
  const auto end = std::find_if_not(rest.begin(), rest.end(), is_ascii_digit);
  return digits_value(rest.substr(0, static_cast<std::size_t>(end - rest.begin())));
}

namespace {

// `record_number` of an id held as UTF-8: an id whose first two characters are ASCII has its digits
// from its third byte on; any other is decoded first.
std::optional<double> record_number_of(std::string_view id) {
  if (id.size() < 2 || static_cast<unsigned char>(id[0]) >= 0x80 || static_cast<unsigned char>(id[1]) >= 0x80)
    return record_number(to_text(id));
  double value = 0;
  std::size_t digits = 0;
  for (std::size_t i = 2; i < id.size() && id[i] >= '0' && id[i] <= '9'; ++i, ++digits)
    value = value * 10 + static_cast<double>(id[i] - '0');
  if (digits == 0 || !std::isfinite(value)) return std::nullopt;
  return value;
}

bool is_plain_id(std::string_view id) {
  return id.size() >= 3 && id.starts_with("D-") &&
         std::all_of(id.begin() + 2, id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::optional<Text> table_row_record_id(TextView line) {
  const auto cells = parse_table_row(line);
  if (!cells || cells->empty()) return std::nullopt;
  return read_record_cell(cells->front());
}

std::optional<Text> table_row_record_id(std::string_view line) {
  const auto cells = parse_table_row(line);
  if (!cells || cells->empty()) return std::nullopt;
  return read_record_cell(cells->front());
}

namespace {

struct Readings {
  // Every record heading of the raw text; nothing when they are the scan's own (it opened no region
  // and no front matter), which are then read from it as they are asked for, not kept.
  std::optional<std::vector<RecordHeading>> raw;
  const DocumentScan& scan;  // inert regions honoured
  // Only what starts before this offset of the scan's text is read: the part the answer is for.
  std::size_t limit = Text::npos;
  // The record headings a reader sees, when the caller has read them from the same scan: the
  // headings outside every inert region that read as a record line, in order.
  const std::vector<RecordHeading>* shown = nullptr;
};

// The conferred and the reserved numbers of one reading at once: each heading is read as a record
// line once and each line as a table row once, where the two lists would each read them again.
struct Numbers {
  std::vector<double> conferred;
  std::vector<double> reserved;
};

// The raw headings' own numbers are left to the caller, which reads each raw id once.
Numbers numbers_from(const Readings& r) {
  Numbers out;
  auto shown = r.shown ? r.shown->begin() : std::vector<RecordHeading>::const_iterator{};
  for (const DocumentHeading& h : r.scan.headings) {
    if (h.heading.start >= r.limit) continue;
    if (r.shown && !h.inert) {
      // A heading a reader sees is a record line exactly when it is among the shown ones.
      while (shown != r.shown->end() && shown->index < h.heading.start) ++shown;
      if (shown != r.shown->end() && shown->index == h.heading.start) {
        if (const auto n = record_number_of(shown->id)) out.conferred.push_back(*n);
        continue;
      }
    } else if (const auto head = read_record_line(h.text)) {
      if (h.inert) continue;
      if (const auto n = record_number(head->id)) out.conferred.push_back(*n);
      continue;
    }
    const Text folded = ledger_match_key(plain_inline_text(ledger_match_key(h.text)));
    std::optional<double> n;
    if (const auto prefix = parse_record_id_prefix(folded)) {
      n = first_digit_run(prefix->id);
    } else if (const auto shape = capture_record_heading(folded)) {
      n = first_digit_run(shape->shape);
    }
    if (n) out.reserved.push_back(*n);
  }
  for (const DocumentLine& line : r.scan.lines) {
    if (line.start >= r.limit) break;
    if (const auto id = table_row_record_id(line.text())) {
      if (const auto n = record_number(*id)) {
        out.reserved.push_back(*n);
        if (!line.inert()) out.conferred.push_back(*n);
      }
    }
  }
  return out;
}

std::vector<Text> id_list_from(const std::vector<RecordHeading>& raw) {
  std::vector<Text> out;
  for (const RecordHeading& h : raw) {
    Text key = ledger_compare_key(to_text(h.id));
    auto canonical = canonical_decision_id(key);
    out.push_back(canonical ? std::move(*canonical) : std::move(key));
  }
  return out;
}

}  // namespace

std::vector<double> conferred_record_numbers(TextView body) {
  const DocumentScan scan = scan_document(body);
  return numbers_from({{}, scan}).conferred;
}
std::vector<double> reserved_record_numbers(TextView body) {
  const DocumentScan scan = scan_document(body);
  std::vector<double> out;
  for (const RecordHeading& h : parse_ledger_records(body, HonourInert::no)) {
    if (const auto n = record_number(to_text(h.id))) out.push_back(*n);
  }
  const std::vector<double> rest = numbers_from({{}, scan}).reserved;
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}
std::vector<Text> parse_decision_id_list(TextView body) {
  return id_list_from(parse_ledger_records(body, HonourInert::no));
}

namespace {

std::expected<std::string, std::string> next_from(const Readings& readings, std::string_view ledger);

}  // namespace

std::expected<std::string, std::string> next_decision_id(TextView text, std::string_view ledger) {
  // The scan and the raw headings are all the allocation needs; no record's fields are read. The raw
  // headings are read beside the scan.
  const std::string body = to_utf8(without_marks(text));
  // The text outlives the reading: it is taken before this returns, so no copy of it is needed.
  auto raw = side_work([&body] { return parse_ledger_records(std::string_view(body), HonourInert::no); });
  const DocumentScan scan = scan_document(body);
  return next_from({raw.get(), scan}, ledger);
}

std::expected<std::string, std::string> next_decision_id(const DocumentScan& scan, std::string_view ledger) {
  return next_decision_id(scan, Text::npos, ledger);
}

namespace {

// The raw text's record headings, when they are not the scan's own: a scan that opened no region and
// no front matter read no line differently from the raw view, whose headings are then its own.
std::optional<std::vector<RecordHeading>> raw_headings_of(const DocumentScan& scan) {
  if (scan.regions.empty() && !scan.front_matter) return std::nullopt;
  return parse_ledger_records(std::string_view(scan.source->utf8), HonourInert::no);
}

}  // namespace

std::expected<std::string, std::string> next_decision_id(const DocumentScan& scan, std::size_t limit,
                                                         std::string_view ledger) {
  return next_from({raw_headings_of(scan), scan, limit}, ledger);
}

std::expected<std::string, std::string> next_decision_id(const LedgerReadout& readout, std::size_t limit,
                                                         std::string_view ledger) {
  const DocumentScan& scan = *readout.document;
  return next_from({raw_headings_of(scan), scan, limit, &readout.headings}, ledger);
}

std::string likely_next_decision_id(std::string_view text) {
  // The numbers of the lines that open as a record heading ("#", spaces, "D-" and digits) or as a
  // table row of one ("|", spaces, "D-" and digits), wherever they stand.
  std::vector<std::uint64_t> numbers;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (line.empty() || (line.front() != '#' && line.front() != '|')) continue;
    line.remove_prefix(line.front() == '#' ? std::min(line.find_first_not_of('#'), line.size()) : 1);
    line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
    if (line.size() < 3 || (line[0] != 'D' && line[0] != 'd') || line[1] != '-') continue;
    std::uint64_t n = 0;
    std::size_t digits = 0;
    for (std::size_t i = 2; i < line.size() && line[i] >= '0' && line[i] <= '9' && digits < 12; ++i, ++digits)
      n = n * 10 + static_cast<std::uint64_t>(line[i] - '0');
    if (digits > 0) numbers.push_back(n);
  }
  std::uint64_t candidate = numbers.empty() ? 1 : *std::max_element(numbers.begin(), numbers.end()) + 1;
  std::sort(numbers.begin(), numbers.end());
  while (std::binary_search(numbers.begin(), numbers.end(), candidate)) ++candidate;
  return "D-" + padded(candidate);
}

namespace {

std::expected<std::string, std::string> next_from(const Readings& readings, std::string_view ledger) {
  const Numbers numbers = numbers_from(readings);
  const std::vector<double>& conferred = numbers.conferred;
  const double max = conferred.empty() ? 0 : *std::max_element(conferred.begin(), conferred.end());
  const std::string max_text = js_number_text(max);
  const std::string tail =
      " It will NOT be minted: an id the product cannot read is an id it cannot govern, and minting one silently "
      "is how the same identity came to be issued three times. Nothing has been written. D-" +
      max_text + " is almost always a typo; correct it in the file and try again.";
  if (!std::isfinite(max) || max >= k_record_id_ceiling) {
    return std::unexpected(std::string(ledger) + " contains the record id D-" + max_text +
                           ", at or beyond D-999999999 \u2014 the highest identity this product allocates. The next "
                           "one will NOT be minted: an id the product cannot read is an id it cannot govern, and "
                           "minting one silently is how the same identity came to be issued three times. Nothing has "
                           "been written. D-" +
                           max_text + " is almost always a typo; correct it in the file and try again.");
  }
  // The candidates are "D-" and the numbers from one above the highest conferred: only an id spelled
  // exactly so (no leading zero) stands in the way of one, so only the numbers of those are kept.
  const auto first = static_cast<std::uint64_t>(max) + 1;
  std::vector<std::uint64_t> spelled;
  const auto spell = [&](std::string_view id) {
    if (!id.starts_with("D-")) return;
    const std::string_view digits = id.substr(2);
    // Longer spellings name numbers no candidate reaches: the highest is below the ceiling.
    if (digits.empty() || digits.size() > 18 || (digits.size() > 1 && digits.front() == '0')) return;
    std::uint64_t n = 0;
    for (const char c : digits) {
      if (c < '0' || c > '9') return;
      n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (n >= first) spelled.push_back(n);
  };
  // A number below the first candidate is spelled as the digits of a number below it (the first is far
  // below the largest exact whole number), so it is passed over before it is spelled.
  const auto reserve = [&](double n) {
    if (n >= static_cast<double>(first)) spell("D-" + std::string(js_number_text(n)));
  };
  // Every raw heading before the limit stands in the way by its canonical id (else its comparison
  // key) and by its number. An id of "D-" and ASCII digits is its own comparison key and is read as
  // it is.
  const auto stand_in_the_way = [&](std::string_view raw_id) {
    if (is_plain_id(raw_id)) {
      spell(*canonical_decision_id(raw_id));
      if (const auto n = record_number_of(raw_id)) reserve(*n);
      return;
    }
    const Text id = to_text(raw_id);
    if (const auto n = record_number(id)) reserve(*n);
    Text key = ledger_compare_key(id);
    const auto canonical = canonical_decision_id(key);
    spell(to_utf8(canonical ? *canonical : key));
  };
  if (readings.raw) {
    for (const RecordHeading& h : *readings.raw)
      if (h.index < readings.limit) stand_in_the_way(h.id);
  } else {
    for (const DocumentHeading& h : readings.scan.headings)
      if (h.heading.start < readings.limit)
        if (const auto head = read_record_line(h.heading.text)) stand_in_the_way(to_utf8(head->id));
  }
  for (const double n : numbers.reserved) reserve(n);
  std::sort(spelled.begin(), spelled.end());
  auto candidate = first;
  while (std::binary_search(spelled.begin(), spelled.end(), candidate)) ++candidate;
  const std::string next = padded(candidate);
  if (next.size() >= 10) {
    return std::unexpected(std::string(ledger) + " contains the record id D-" + max_text +
                           ", and the next identity after it would be D-" + next +
                           " \u2014 longer than the 9 digits a record id may carry." + tail);
  }
  return "D-" + next;
}

}  // namespace

}  // namespace morvik::engine
