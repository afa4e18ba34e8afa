#pragma once
// The closed table of scan-boundary kinds: for each code a walk or scan may report, its effect on
// coverage, the sentence shown to the person, the unit it speaks of and how checks count it.

#include <optional>
#include <string_view>

namespace morvik::engine {

enum class CoverageClass {
  examined = 0,   // the ground was read; reported so the rule's use stays visible
  excluded = 1,   // not examined by a declared or configured choice; never counted as lost
  lost = 2,       // not covered by this run's result
  elsewhere = 3,  // the same ground was examined under another path
};

struct BoundaryKind {
  std::string_view code;
  std::string_view effect;               // "retained", "coverage-lost", "already-covered" or "unrecognised"
  std::string_view explanation;          // starts in lower case, to follow a path and a dash
  std::optional<std::string_view> unit;  // "directory", "file", "region" or "candidate"
  CoverageClass coverage;
};

// The kind whose code equals `code` byte for byte, or nothing.
const BoundaryKind* lookup_boundary_kind(std::string_view code);

// The sentence shown for a boundary of `kind`; for a code outside the table (no kind), the sentence
// that says nothing is claimed about what was skipped.
std::string_view boundary_explanation(const BoundaryKind* kind);

// The exit code of a review severity word: "clean" and "note" 0, "blocking" 1, "attention" 2;
// nothing for any other word.
std::optional<int> parse_review_severity(std::string_view word);

}  // namespace morvik::engine
