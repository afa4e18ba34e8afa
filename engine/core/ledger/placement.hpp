#pragma once
// Where a managed region sits in a document the engine does not own: the region runs from an
// opening marker line to a closing marker line, and whether it governs is a fact about the whole
// document's structure (a region wrapped whole in a comment, a script, a fence or a <pre> keeps
// its text while no agent reads a line of it). The answer comes from one scan of the whole text,
// never from the text between the markers. Placement attaches no severity: what a refusal means
// is for the surfaces that call it. It holds no state and never fails.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/ledger/unicode.hpp"

namespace morvik::engine::ledger {

// Offsets count characters of the whole text; line numbers index the scan's lines from 0.
struct CharExtent {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const CharExtent&) const = default;
};

struct MarkerOccurrence {
  std::string token;  // "start" or "end"
  std::size_t index = 0;
  std::optional<std::size_t> line;
  std::string containers;  // the line's containers key; "?" with no line
  std::size_t line_start = 0;
  std::size_t line_end = 0;
  bool bare = false;     // the marker stands alone on its line
  bool covered = false;  // a structural region covers the whole line and is larger than it
  bool in_pair = false;
};

struct StrayToken {
  std::string token;
  std::size_t index = 0;
  std::optional<std::size_t> line;
  bool structural = false;  // bare, at the top level and not covered: the shape the engine writes
};

struct RegionDescription {
  std::string kind;
  std::string visibility;
  bool unterminated = false;
  std::string end;  // "both", "opening" or "closing": which end of the range it reaches over
  bool operator==(const RegionDescription&) const = default;
};

struct PairPlacement {
  CharExtent extent;
  std::optional<CharExtent> line_extent;
  std::optional<std::size_t> start_line;
  std::optional<std::size_t> end_line;
  std::size_t line_count = 0;
  bool contiguous = false;
  std::vector<std::string> marker_containers;
  bool top_level = false;
  std::optional<RegionDescription> enclosing_region;
  std::vector<RegionDescription> crossing_regions;
  std::vector<std::string> region_kinds;  // distinct, sorted
  std::vector<std::string> visibilities;  // distinct, sorted
  std::vector<std::string> structural_codes;
  std::vector<std::string> structural_evidence;  // one a code
  bool structurally_eligible = false;
};

struct RegionPlacement {
  bool found = false;
  std::size_t start_count = 0;
  std::size_t end_count = 0;
  std::string order;  // "absent", "reversed", "unlocatable", "duplicated" or "well-formed"
  // Those of the primary pair: the first governing pair, or the first pair when none governs.
  std::optional<std::size_t> start_line;
  std::optional<std::size_t> end_line;
  std::size_t line_count = 0;
  bool contiguous = false;
  std::vector<std::string> marker_containers;
  bool top_level = false;
  std::optional<RegionDescription> enclosing_region;
  std::vector<RegionDescription> crossing_regions;
  std::vector<std::string> region_kinds;
  std::vector<std::string> visibilities;

  std::vector<PairPlacement> regions;  // one a determinate pair, in document order
  std::optional<CharExtent> region;    // the governing region's extent
  std::size_t governed_count = 0;
  std::size_t pair_count = 0;
  std::vector<MarkerOccurrence> marker_occurrences;  // by index
  std::vector<StrayToken> stray_tokens;
  std::size_t stray_structural = 0;
  bool eligible = false;
  std::vector<std::string> reason_codes;
  std::vector<std::string> reasons;  // each code's meaning followed by its evidence
};

// Places the region delimited by lines holding `opening` and `closing` in `text` (UTF-8).
RegionPlacement locate_marked_region(std::string_view text, std::string_view opening, std::string_view closing);

// The sentence for a malformation code, or nothing for a code outside the vocabulary.
std::optional<std::string_view> malformation_meaning(std::string_view code);

// Non-overlapping occurrences of `marker` in `text`, left to right; 0 for an empty marker.
std::size_t count_marker_tokens(TextView text, TextView marker);

// Sets the reason codes to `codes` and the reasons to their meanings, with no evidence.
void refuse_placement(RegionPlacement& placement, std::vector<std::string> codes);

struct StrayFacts {
  std::vector<MarkerOccurrence> marker_occurrences;
  std::vector<StrayToken> stray_tokens;
  std::size_t stray_structural = 0;
};
void with_stray_facts(RegionPlacement& placement, const StrayFacts& facts);

}  // namespace morvik::engine::ledger
