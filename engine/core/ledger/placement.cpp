/*
 * Finds the span of a document that lies between an opening and a closing marker and decides
 * whether its structure allows that span to be used. A lookup first tries a small per-thread store
 * of earlier results. On a miss, the document is scanned into lines and regions, each marker token
 * is tied to its line, and tokens standing alone on a line are paired in text order. Each pair is
 * then judged against the scanned regions, and the pairs are summed up into one result with codes
 * and readable reasons. Positions stay in bytes until that judging is done and are reported as
 * character offsets.
 */
#include "engine/core/ledger/placement.hpp"

#include <algorithm>
#include <array>
#include <tuple>
#include <utility>

#include "common/text/unicode.hpp"
#include "engine/core/ledger/document.hpp"

namespace morvik::engine::ledger {
namespace {

// Each meaning is a clause without a full stop, because evidence text that brings its own leading
// space is appended directly to it.
constexpr std::array<std::pair<std::string_view, std::string_view>, 14> k_meanings{{
    {"markers-absent", "both markers were not found in this document"},
    {"markers-reversed", "the closing marker appears before the opening marker"},
    {"markers-unlocatable", "the markers could not be placed on any line of the structural pass"},
    {"region-not-contiguous", "the managed region is not contiguous in the structural pass"},
    {"markers-contained", "the managed region's markers are inside a container rather than at the top level"},
    {"region-enclosed", "a structural region encloses the complete managed region"},
    {"region-crosses-boundary", "a structural region crosses one end of the managed region without lying inside it"},
    {"undeclared-visibility", "a line of the managed region carries a visibility state this product does not declare"},
    {"duplicate-regions", "this document carries more than one managed region"},
    {"content-not-presented",
     "every line between the markers stands in a context no reader sees, so the region presents nothing"},
    {"unterminated-start",
     "an opening marker line has no closing marker line after it, so the region has no determinate extent"},
    {"duplicate-start-marker", "a second opening marker line for this region stands inside it"},
    {"duplicate-end-marker",
     "a closing marker line stands after this region's own closing marker, so bytes a reader sees inside the region "
     "are outside it"},
    {"stray-marker-line",
     "a bare marker line stands outside every managed region \u2014 a delimiter with nothing to "
     "delimit"},
}};

// An unknown code contributes no meaning, so the result is then the evidence alone.
std::string meaning_with(std::string_view code, std::string_view evidence) {
  return std::string(malformation_meaning(code).value_or("")) + std::string(evidence);
}

// The search resumes after the whole previous match, so matches never overlap: "aa" in "aaaa"
// gives 0 and 2, not 0, 1 and 2.
std::vector<std::size_t> occurrences(std::string_view text, std::string_view marker) {
  std::vector<std::size_t> out;
  for (auto at = find_chars(text, marker, 0); at; at = find_chars(text, marker, *at + marker.size()))
    out.push_back(*at);
  return out;
}

// The first line whose start is at or before `index` and whose end is at or after it.
std::optional<std::size_t> line_holding(const DocumentScan& scan, std::size_t index) {
  const auto it = std::ranges::lower_bound(scan.lines, index, {}, &DocumentLine::end);
  if (it == scan.lines.end() || it->start > index) return std::nullopt;
  return static_cast<std::size_t>(it - scan.lines.begin());
}

// True when the marker is all the line holds from its content start, apart from surrounding white
// space. A marker quoted inside a sentence is therefore not bare and can't open or close a pair.
bool is_bare(const DocumentScan& scan, const DocumentLine& line, TextView marker) {
  const std::string_view utf8 = scan.source->utf8;
  const std::size_t from = std::min<std::size_t>(std::max(line.content_start, line.start), utf8.size());
  // Takes one byte past the line's end, clipped to the text, so a line break there may come along;
  // the loops below strip it again.
  const Text chars = to_text(utf8.substr(from, std::min<std::size_t>(line.end + 1, utf8.size()) - from));
  TextView rest = chars;
  while (!rest.empty() && (rest.back() == U'\r' || rest.back() == U'\n')) rest.remove_suffix(1);
  while (!rest.empty() && text::is_white_space(rest.front())) rest.remove_prefix(1);
  while (!rest.empty() && text::is_white_space(rest.back())) rest.remove_suffix(1);
  return rest == marker;
}

// The scan's regions in their order (by start) with, at each, the furthest end of it and every
// region before it, so that the containment questions are binary searches, not walks.
struct Regions {
  // Held by reference, so the scan that owns the vector must outlive this object.
  const std::vector<InertRegion>& list;
  std::vector<std::size_t> furthest_end;
  explicit Regions(const std::vector<InertRegion>& regions) : list(regions) {
    std::size_t end = 0;
    // A running maximum never falls, which is what lets it be binary searched although the ends
    // themselves are unordered. Ends 40, 10, 60 are stored as 40, 40, 60.
    for (const InertRegion& r : regions) furthest_end.push_back(end = std::max(end, r.end));
  }
  // How many regions start at or before `at` (or strictly before, with `strictly`).
  std::size_t starting_by(std::size_t at, bool strictly) const {
    return static_cast<std::size_t>((strictly ? std::ranges::lower_bound(list, at, {}, &InertRegion::start)
                                              : std::ranges::upper_bound(list, at, {}, &InertRegion::start)) -
                                    list.begin());
  }
  // The furthest end among the first `count` regions; 0 for none.
  std::size_t end_of_first(std::size_t count) const { return count == 0 ? 0 : furthest_end[count - 1]; }
  // The first region reaching `end` or further.
  std::size_t first_reaching(std::size_t end) const {
    // The running maximum rises to a new value only at the region that causes it, so the region at
    // this index itself reaches `end`. The result equals the list's size when none does.
    return static_cast<std::size_t>(std::ranges::lower_bound(furthest_end, end) - furthest_end.begin());
  }
};

// Some region covers the whole line and is larger than it.
bool is_covered(const Regions& regions, const DocumentLine& line) {
  return regions.end_of_first(regions.starting_by(line.start, true)) >= line.end ||
         regions.end_of_first(regions.starting_by(line.start, false)) > line.end;
}

// The last field names which end of the range the region reaches over. For a range 100–200, a
// region 50–250 gives "both", 50–150 "opening" and 150–250 "closing".
RegionDescription describe(const InertRegion& r, CharExtent range) {
  std::string end = r.start <= range.start && r.end >= range.end ? "both"
                    : r.start < range.start                      ? "opening"
                                                                 : "closing";
  return {r.kind, std::string(visibility_name(r.visibility)), r.unterminated, std::move(end)};
}

// The parenthesis is left open so that the caller can add detail; each caller must close it.
std::string region_evidence(const RegionDescription& d) {
  return " (a " + d.kind + " region, which is " + d.visibility;
}

// Codes and evidence are parallel lists, later read by the same index, so both must grow together
// even when the evidence is empty.
void add_code(PairPlacement& pair, std::string code, std::string evidence) {
  pair.structural_codes.push_back(std::move(code));
  pair.structural_evidence.push_back(std::move(evidence));
}

// Judges one pair and records every structural objection instead of stopping at the first, except
// when a marker has no line, since nothing else can be worked out then. `extent` is in bytes, like
// the scan; the caller converts the result afterwards.
PairPlacement place_pair(const DocumentScan& scan, const Regions& regions, CharExtent extent,
                         std::size_t closing_length) {
  PairPlacement pair{.extent = extent};
  const auto first = line_holding(scan, extent.start);
  // The extent ends after the closing marker, so its length is taken off to reach the marker's
  // start: an extent 0–58 with an 8-byte closing marker looks up byte 50.
  const auto last = line_holding(scan, extent.end - closing_length);
  if (!first || !last) {
    add_code(pair, "markers-unlocatable", "");
    return pair;
  }
  const DocumentLine& opening = scan.lines[*first];
  const DocumentLine& closing = scan.lines[*last];
  pair.start_line = first;
  pair.end_line = last;
  pair.line_count = *last + 1 - *first;
  pair.contiguous = *last >= *first;
  // Regions are compared with whole lines, from the start of the opening line to the end of the
  // closing one, which can be wider than the marker extent when the markers are indented.
  pair.line_extent = CharExtent{opening.start, closing.end};
  pair.marker_containers = {std::string(opening.containers()), std::string(closing.containers())};
  pair.top_level = opening.containers().empty() && closing.containers().empty();
  const CharExtent range = *pair.line_extent;

  // In the scan's order, the first region reaching the range's end is the first enclosing one, if
  // it starts early enough.
  const InertRegion* enclosing = nullptr;
  // If this region starts too late, no later one can enclose the range either, because starts only
  // increase from here.
  if (const std::size_t i = regions.first_reaching(range.end);
      i < regions.list.size() && regions.list[i].start <= range.start)
    enclosing = &regions.list[i];
  if (enclosing) pair.enclosing_region = describe(*enclosing, range);
  // The content lines are those strictly between the marker lines; the first of them ending after
  // a region's start starts earliest among those that could overlap it.
  const auto covers_content = [&](const InertRegion& r) {
    const auto after = std::ranges::upper_bound(scan.lines, r.start, {}, &DocumentLine::end);
    // Raising the index past the opening line means a region that touches only a marker line
    // doesn't count as covering content.
    const std::size_t k = std::max(static_cast<std::size_t>(after - scan.lines.begin()), *first + 1);
    return k < *last && scan.lines[k].start < r.end;
  };
  // Regions before this index all end at or before the range's start, so they can be skipped
  // unseen.
  for (std::size_t i = regions.first_reaching(range.start + 1); i < regions.list.size(); ++i) {
    const InertRegion& r = regions.list[i];
    if (r.start >= range.end) break;
    // The end is tested again because the starting index rests on the running maximum, and a later
    // region may still be a short one that ends early.
    if (&r == enclosing || r.end <= range.start) continue;
    if (r.start >= range.start && r.end <= range.end) continue;
    if (covers_content(r)) pair.crossing_regions.push_back(describe(r, range));
  }

  std::size_t content_lines = 0;
  bool all_hidden = true;
  for (std::size_t i = *first; i <= *last && pair.contiguous; ++i) {
    const DocumentLine& block = scan.lines[i];
    if (block.inert()) pair.region_kinds.push_back(block.inert()->kind);
    pair.visibilities.emplace_back(visibility_name(block.visibility));
    // Marker lines add to the kinds and visibilities but not to the hidden test, which concerns
    // only what stands between them.
    if (i != *first && i != *last) {
      ++content_lines;
      all_hidden = all_hidden && block.visibility == Visibility::hidden;
    }
  }
  for (auto* list : {&pair.region_kinds, &pair.visibilities}) {
    std::ranges::sort(*list);
    list->erase(std::unique(list->begin(), list->end()), list->end());
  }

  if (!pair.contiguous) add_code(pair, "region-not-contiguous", "");
  if (!pair.top_level) {
    std::string keys;
    for (const std::string& key : pair.marker_containers)
      if (!key.empty()) keys += (keys.empty() ? "" : " and ") + key;
    add_code(pair, "markers-contained", " (" + (keys.empty() ? std::string("a container") : keys) + ")");
  }
  if (pair.enclosing_region) add_code(pair, "region-enclosed", region_evidence(*pair.enclosing_region) + ")");
  for (const RegionDescription& d : pair.crossing_regions)
    add_code(pair, "region-crosses-boundary", region_evidence(d) + ", crossing the " + d.end + " marker)");
  // The count guards against a pair with nothing between its markers, where `all_hidden` is still
  // true from its initial value.
  if (content_lines > 0 && all_hidden)
    add_code(pair, "content-not-presented", " (" + std::to_string(content_lines) + " line(s), every one hidden)");
  pair.structurally_eligible = pair.structural_codes.empty();
  return pair;
}

}  // namespace

std::optional<std::string_view> malformation_meaning(std::string_view code) {
  for (const auto& [name, meaning] : k_meanings)
    if (name == code) return meaning;
  return std::nullopt;
}

// Counts every token, including those inside other text, so the number can exceed the count of
// marker lines that form pairs.
std::size_t count_marker_tokens(TextView text, TextView marker) {
  return occurrences(to_utf8(text), to_utf8(marker)).size();
}

// Replaces earlier reasons and codes. The reasons are built first because the codes are moved away
// on the last line.
void refuse_placement(RegionPlacement& placement, std::vector<std::string> codes) {
  placement.reasons.clear();
  for (const std::string& code : codes) placement.reasons.push_back(meaning_with(code, ""));
  placement.reason_codes = std::move(codes);
}

void with_stray_facts(RegionPlacement& placement, const StrayFacts& facts) {
  placement.marker_occurrences = facts.marker_occurrences;
  placement.stray_tokens = facts.stray_tokens;
  placement.stray_structural = facts.stray_structural;
}

namespace {

// Character offsets of a UTF-8 text from its byte offsets, through the count of characters before
// every 4 KiB of it.
class CharOffsets {
 public:
  // ASCII text needs no table, since byte and character offsets are equal. Otherwise one pass
  // stores, at each block start, the number of characters before it.
  explicit CharOffsets(std::string_view text) : text_(text), ascii_(is_ascii(text)) {
    if (ascii_) return;
    std::size_t chars = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
      if (at % k_block == 0) before_block_.push_back(chars);
      if (!is_continuation(text[at])) ++chars;
    }
  }
  std::size_t operator()(std::size_t byte) const {
    if (ascii_ || byte == 0) return byte;
    byte = std::min(byte, text_.size());
    // An offset at the very end can fall one past the last block. For 8192 bytes the table has two
    // entries and 8192 / 4096 is 2, so it is held to 1 and the loop walks that whole block.
    const std::size_t block = std::min(byte / k_block, before_block_.size() - 1);
    std::size_t chars = before_block_[block];
    // Counts only bytes that begin a character, and never walks more than one block. In "éa" the
    // "é" takes two bytes, so byte 2 becomes character 1.
    for (std::size_t at = block * k_block; at < byte; ++at) chars += is_continuation(text_[at]) ? 0 : 1;
    return chars;
  }
  void operator()(CharExtent& extent) const { extent = {(*this)(extent.start), (*this)(extent.end)}; }

 private:
  static constexpr std::size_t k_block = 4096;
  static bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
  std::string_view text_;
  bool ascii_;
  std::vector<std::size_t> before_block_;
};

// The placement is worked out over the UTF-8 text's bytes; the offsets it reports count characters.
RegionPlacement place_marked_region(std::string_view text_utf8, std::string_view opening_utf8,
                                    std::string_view closing_utf8) {
  std::string utf8 = decoded_utf8(text_utf8);
  const std::string opening = decoded_utf8(opening_utf8), closing = decoded_utf8(closing_utf8);
  const Text opening_chars = to_text(opening), closing_chars = to_text(closing);
  // Both counts are taken before `utf8` is moved into the scan. A document with neither marker
  // returns below without being scanned at all.
  RegionPlacement placement{.start_count = occurrences(utf8, opening).size(),
                            .end_count = occurrences(utf8, closing).size()};
  if (placement.start_count == 0 && placement.end_count == 0) {
    placement.order = "absent";
    refuse_placement(placement, {"markers-absent"});
    return placement;
  }

  const DocumentScan scan = scan_document(std::move(utf8));
  const std::string_view text = scan.source->utf8;
  const CharOffsets char_offset(text);
  const Regions regions(scan.regions);
  StrayFacts facts;
  for (const auto& [token, marker, chars] : {std::tuple{"start", std::string_view(opening), TextView(opening_chars)},
                                             std::tuple{"end", std::string_view(closing), TextView(closing_chars)}})
    for (std::size_t index : occurrences(text, marker)) {
      // The "?" stays when no line holds the token. As it isn't empty, such a token can't pass for
      // a top-level one in the structural test further down.
      MarkerOccurrence o{
          .token = token, .index = index, .containers = "?", .line_start = index, .line_end = index + marker.size()};
      if ((o.line = line_holding(scan, index))) {
        const DocumentLine& line = scan.lines[*o.line];
        o.containers = line.containers();
        o.line_start = line.start;
        o.line_end = line.end;
        o.bare = is_bare(scan, line, chars);
        o.covered = is_covered(regions, line);
      }
      facts.marker_occurrences.push_back(std::move(o));
    }
  // Openings and closings were collected in separate passes; pairing needs them merged in text
  // order.
  std::ranges::stable_sort(facts.marker_occurrences, {}, &MarkerOccurrence::index);

  // Each bare opening takes the first unused bare closing that starts at or after its own end, and
  // an opening inside the previous pair is passed over. With a 10-byte opening at 0, 20 and 100
  // and an 8-byte closing at 50 and 120, the pairs are 0–58 and 100–128.
  std::vector<CharExtent> pairs;
  {
    std::vector<const MarkerOccurrence*> closings;
    for (const MarkerOccurrence& o : facts.marker_occurrences)
      if (o.token == "end" && o.bare) closings.push_back(&o);
    std::size_t next_closing = 0;
    for (const MarkerOccurrence& o : facts.marker_occurrences) {
      if (o.token != "start" || !o.bare) continue;
      if (!pairs.empty() && o.index < pairs.back().end) continue;
      while (next_closing < closings.size() && closings[next_closing]->index < o.index + opening.size()) ++next_closing;
      // With no closing left for this opening, later openings can't have one either.
      if (next_closing == closings.size()) break;
      pairs.push_back({o.index, closings[next_closing++]->index + closing.size()});
    }
  }
  for (MarkerOccurrence& o : facts.marker_occurrences) {
    // Compares byte offsets with byte extents, so it must run before the loop that rewrites the
    // indexes as characters.
    o.in_pair = std::ranges::any_of(pairs, [&](CharExtent p) { return o.index >= p.start && o.index < p.end; });
    if (o.in_pair) continue;
    // A stray token counts as structural only if it stands alone on a top-level line that no
    // larger region covers; others are still listed, with the flag unset.
    const bool structural = o.bare && o.containers.empty() && !o.covered;
    facts.stray_tokens.push_back({o.token, char_offset(o.index), o.line, structural});
    facts.stray_structural += structural ? 1 : 0;
  }
  for (MarkerOccurrence& o : facts.marker_occurrences) {
    o.index = char_offset(o.index);
    o.line_start = char_offset(o.line_start);
    o.line_end = char_offset(o.line_end);
  }

  // Stored before the refusals below, so that those results carry the token facts too.
  with_stray_facts(placement, facts);
  if (placement.start_count == 0 || placement.end_count == 0) {
    placement.order = "absent";
    refuse_placement(placement, {"markers-absent"});
    return placement;
  }
  placement.found = true;
  // Both tokens occur, yet no bare opening has a bare closing after it. This also takes in
  // documents where a marker appears only within other text.
  if (pairs.empty()) {
    placement.order = "reversed";
    refuse_placement(placement, {"markers-reversed"});
    return placement;
  }

  for (const CharExtent& extent : pairs) {
    PairPlacement& pair = placement.regions.emplace_back(place_pair(scan, regions, extent, closing.size()));
    // Converted only after `place_pair` has compared the extent with the scan's byte positions.
    char_offset(pair.extent);
    if (pair.line_extent) char_offset(*pair.line_extent);
  }
  placement.pair_count = pairs.size();
  // The first eligible pair speaks for the document, or the first pair if none is eligible. The
  // pointer is taken once the list is complete, as further growth could move its elements.
  const PairPlacement* primary = nullptr;
  for (const PairPlacement& pair : placement.regions)
    if (pair.structurally_eligible) {
      ++placement.governed_count;
      if (!primary) primary = &pair;
    }
  // Set only from an eligible pair; the fallback on the next line fills in the descriptive fields
  // without offering a region.
  if (primary) placement.region = primary->extent;
  if (!primary) primary = &placement.regions.front();
  placement.start_line = primary->start_line;
  placement.end_line = primary->end_line;
  placement.line_count = primary->line_count;
  placement.contiguous = primary->contiguous;
  placement.marker_containers = primary->marker_containers;
  placement.top_level = primary->top_level;
  placement.enclosing_region = primary->enclosing_region;
  placement.crossing_regions = primary->crossing_regions;
  placement.region_kinds = primary->region_kinds;
  placement.visibilities = primary->visibilities;

  std::vector<std::string> evidence;
  // Exactly one governing pair leaves the codes empty, so ineligible pairs beside it don't block
  // the placement. With none, the first pair's objections become the document's; with several, the
  // only code is the duplicate one.
  if (placement.governed_count == 0) {
    placement.reason_codes = primary->structural_codes;
    evidence = primary->structural_evidence;
  } else if (placement.governed_count > 1) {
    placement.reason_codes.emplace_back("duplicate-regions");
    evidence.push_back(" (" + std::to_string(placement.governed_count) +
                       " structurally governing managed regions, from " + std::to_string(placement.start_count) +
                       " opening and " + std::to_string(placement.end_count) +
                       " closing marker tokens; the product writes exactly one)");
  }
  for (std::size_t i = 0; i < placement.reason_codes.size(); ++i)
    placement.reasons.push_back(meaning_with(placement.reason_codes[i], evidence[i]));
  // Describes marker order, not approval: a pair inside an enclosing region is "well-formed" here
  // while `eligible` is false.
  placement.order = !primary->start_line ? "unlocatable" : placement.governed_count > 1 ? "duplicated" : "well-formed";
  placement.eligible = placement.reason_codes.empty();
  return placement;
}

// The last few placements this thread made, with the texts they were made of. One write of a
// surface places its region many times over the same bytes (planning, the candidate, the
// postcondition, the read-back, the digest), and a placement scans the whole document; texts
// larger than the bound are placed afresh each time rather than kept.
struct RememberedPlacement {
  std::string text, opening, closing;
  RegionPlacement placement;
};
constexpr std::size_t k_remembered_placements = 8;
constexpr std::size_t k_remembered_text_bytes = std::size_t{1} << 20;

}  // namespace

// Reuse relies on a placement depending on nothing but these three texts, which are compared in
// full. The store is per thread, so it needs no lock, and callers receive a copy they may change.
RegionPlacement locate_marked_region(std::string_view text, std::string_view opening, std::string_view closing) {
  // Only the document's size is tested; one of exactly 1 MiB is still kept.
  if (text.size() > k_remembered_text_bytes) return place_marked_region(text, opening, closing);
  thread_local std::vector<RememberedPlacement> remembered;
  for (std::size_t i = 0; i < remembered.size(); ++i)
    if (remembered[i].text == text && remembered[i].opening == opening && remembered[i].closing == closing) {
      // Moves the hit to the front and shifts those before it back by one: a, b, c with a hit on c
      // becomes c, a, b. The last entry is thus the least recently used, and the one dropped when
      // the store is full.
      std::rotate(remembered.begin(), remembered.begin() + static_cast<std::ptrdiff_t>(i),
                  remembered.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      return remembered.front().placement;
    }
  RegionPlacement placement = place_marked_region(text, opening, closing);
  if (remembered.size() == k_remembered_placements) remembered.pop_back();
  remembered.insert(remembered.begin(), {std::string(text), std::string(opening), std::string(closing), placement});
  return placement;
}

}  // namespace morvik::engine::ledger
