/*
 * Splits a managed block into the records it presents, the text that belongs to none of them, and
 * notes on record ids listed inside an entry; it also turns a JSON value into JavaScript text. The
 * parse makes several passes over one line index: judge each line by its text, pick the lines that
 * start entries, cut each entry's range, then gather what is unclaimed. The arrays marked, ids and
 * used carry results from pass to pass, so the order of the passes matters.
 */
#include "engine/core/checks/surface_text.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "engine/core/js/js_text.hpp"
#include "engine/core/ledger/apparatus.hpp"
#include "engine/core/ledger/record_problems.hpp"
#include "engine/core/ledger/scan.hpp"
#include "engine/core/ledger/subject.hpp"
#include "engine/core/ledger/text_rules.hpp"
#include "engine/core/surfaces/managed_block.hpp"

namespace morvik::engine {
namespace {

using ledger::Text;
using ledger::TextView;

// The LF after a CR is skipped, so a pair counts as one break: "a\r\r\nb" becomes "a\n\nb".
std::string all_breaks_lf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
      continue;
    }
    out += '\n';
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return out;
}

// Matches only at the start of a path segment, so a name that merely ends in "list@" does not
// count.
bool lists_inside(std::string_view containers) {
  return containers.starts_with("list@") || containers.find("/list@") != std::string_view::npos;
}

std::string lower_ascii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace

PresentedBlock parse_presented_block(std::string_view block) {
  const std::string text = ledger::decoded_utf8(all_breaks_lf(block));
  std::vector<ledger::LedgerLine> lines = ledger::split_char_lines(text);
  const ledger::BlockScan scan = ledger::scan_blocks(lines, ledger::HonourInert::yes);
  const std::size_t n = lines.size();

  std::vector<std::string> utf8(n);
  std::vector<Text> chars(n);
  std::vector<bool> marked(n, false), used(n, false);
  std::vector<std::optional<Text>> ids(n);
  // A block repeats many of its lines word for word (a note under every record): what a line is
  // depends on its text alone, so each text is judged once.
  std::unordered_map<std::string_view, std::size_t> judged;
  // The keys are views of the line texts, so neither lines nor text may change while this map is
  // in use.
  judged.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    utf8[i] = std::string(lines[i].text);
    chars[i] = ledger::to_text(lines[i].text);
    if (const auto [seen, fresh] = judged.try_emplace(lines[i].text, i); !fresh) {
      marked[i] = marked[seen->second];
      ids[i] = ids[seen->second];
      continue;
    }
    marked[i] = ledger::is_record_problem_notice(utf8[i]);
    // A fixed problem line never gets an id, so it cannot open an entry.
    if (!marked[i]) ids[i] = ledger::look_alike_record_id(chars[i]);
  }

  PresentedBlock out;
  std::vector<std::size_t> starts;
  bool body = false;
  for (std::size_t i = 0; i < n; ++i) {
    if (marked[i]) continue;
    // Lines past the end of the scan have no container to consult, so the id alone decides.
    if (i >= scan.blocks.size()) {
      if (ids[i]) starts.push_back(i);
      body = ids[i].has_value();
      continue;
    }
    const ledger::LedgerBlock& b = scan.blocks[i];
    const std::string_view containers = scan.containers(b);
    const bool inside = !containers.empty();
    // Text outside every container that has no id closes the body. That is why "- **D-3**" below a
    // bold heading opens an entry, while "- D-1" among the list lines under "**D-002**" becomes a
    // note.
    if (!ids[i]) {
      if (!inside) body = false;
      continue;
    }
    if (inside && body && lists_inside(containers)) {
      const std::size_t number = i + 1;
      out.notes.push_back(new_scan_boundary("interior-of-record", "line " + std::to_string(number),
                                            {{"line", number},
                                             {"id", ledger::to_utf8(*ids[i])},
                                             {"visibility", std::string(ledger::visibility_name(b.visibility))},
                                             {"container", std::string(containers)}}));
      continue;
    }
    starts.push_back(i);
    // An entry opened inside a container leaves body as it was, so with body false the next list
    // item with an id opens its own entry too.
    if (!inside) body = true;
  }

  // A body ends at a bold line that carries no record id, or at the closing marker.
  const auto ends_body = [&](std::size_t i) {
    // Whether the line's first two characters besides white space are both "*".
    std::size_t stars = 0;
    // White space is skipped even between the stars. A problem line in bold has no id, so it ends
    // the entry above it as a heading does.
    for (char32_t c : chars[i]) {
      if (is_js_whitespace(c)) continue;
      if (c != U'*') break;
      if (++stars == 2) break;
    }
    if (stars == 2 && !ids[i]) return true;
    return js_trim(utf8[i]) == k_mark_end;
  };
  for (std::size_t k = 0; k < starts.size(); ++k) {
    const std::size_t first = starts[k];
    const std::size_t limit = k + 1 < starts.size() ? starts[k + 1] : n;
    // The range is half open and holds at least the start line; the next start caps it, so entries
    // never overlap.
    std::size_t last = first + 1;
    while (last < limit && !ends_body(last)) ++last;
    PresentedEntry entry;
    Text body_text;
    for (std::size_t i = first; i < last; ++i) {
      // Claimed before the problem-line test, although such a line is kept out of the entry's
      // text.
      used[i] = true;
      if (marked[i]) continue;
      if (!entry.lines.empty()) body_text += U'\n';
      body_text += chars[i];
      entry.lines.push_back(utf8[i]);
    }
    // Every index in starts has an id, so the dereference holds. "D-002" stays as written here,
    // while the key becomes "D-2".
    entry.id = ledger::to_utf8(*ids[first]);
    entry.key = ledger::to_utf8(ledger::identity_key(*ids[first]));
    entry.quotes = ledger::quoted_passages(body_text);
    const std::string lowered = lower_ascii(ledger::to_utf8(body_text));
    entry.lapsed =
        lowered.find("lapsed on") != std::string::npos || lowered.find("no longer in force") != std::string::npos;
    out.entries.push_back(std::move(entry));
  }

  // A flag rather than a test for empty leftover, because a blank first line adds no characters
  // yet needs its break: "" then "x" gives "\nx".
  bool first_left = true;
  for (std::size_t i = 0; i < n; ++i) {
    if (marked[i] || used[i]) continue;
    if (!first_left) out.leftover += '\n';
    out.leftover += utf8[i];
    first_left = false;
  }
  return out;
}

std::string value_to_compact_json(const JsValue& value) {
  if (value.is_null()) return "null";
  if (const bool* b = value.boolean()) return *b ? "true" : "false";
  if (const std::string* s = value.string()) return *s;
  if (const auto* u = std::get_if<std::uint64_t>(&value.data())) return std::to_string(*u);
  if (const auto* i = std::get_if<std::int64_t>(&value.data())) return std::to_string(*i);
  if (const auto n = value.number()) return js_number_text(*n);
  if (const JsArray* array = value.array()) {
    std::string out;
    // A null element is handled here because the recursive call would print "null". Nested arrays
    // flatten: [1,[2,3]] gives "1,2,3".
    for (std::size_t i = 0; i < array->size(); ++i)
      out += (i ? "," : "") + ((*array)[i].is_null() ? std::string() : value_to_compact_json((*array)[i]));
    return out;
  }
  return "[object Object]";
}

}  // namespace morvik::engine
