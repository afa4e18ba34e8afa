#pragma once
// The certification claim gate. A sentence that vouches for a repository ("All 6 of brain:status's
// own checks … ran and passed.") is enrolled as a claim that names the evidence it needs, wording it
// may never use and, for a sentence about a set, the two evidence values that must describe the
// same set. The gate gives the sentence back unchanged or, in its place, a bracket beginning
// "[Morvik withheld" that reads as unknown, never as a pass.

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvik::engine {

inline constexpr std::string_view k_withheld_prefix = "[Morvik withheld";

struct ClaimExtent {
  std::string_view of;        // the set the sentence speaks for, as a reader names it
  std::string_view expected;  // evidence path to what the sentence quantifies over
  std::string_view observed;  // evidence path to what the evidence covers
};

struct ClaimRow {
  std::string_view id;
  std::string_view about;                  // the claim as a reader sees it named in a bracket
  std::vector<std::string_view> required;  // evidence paths that must all be present
  std::vector<std::string_view> forbids;   // JavaScript /i patterns the sentence may not match
  std::optional<ClaimExtent> extent;
  std::string_view certification;  // "certifying", "informational" or "advisory"
};

// The sixteen enrolled claims, and the one whose id equals `id` byte for byte.
std::span<const ClaimRow> claim_registry();
const ClaimRow* claim_registry_lookup(std::string_view id);

// `sentence` unchanged when claim `id` may be made on `evidence` (a JSON object; anything else
// counts as an empty one), else the withheld bracket that says why: the claim is not enrolled,
// required evidence is missing, the sentence carries forbidden wording, or the extent is missing or
// names a different set, checked in that order. Never fails.
std::string render_catalogue_message(std::string_view id, const nlohmann::json& evidence, std::string_view sentence);

// What a rendered claim costs the command. Only a certifying claim that was withheld, a claim that
// is not enrolled, or one with no recognised class blocks a clean result.
struct ClaimConsequence {
  std::string id;
  bool enrolled = false;
  bool withheld = false;                     // the rendered text begins with "[Morvik withheld"
  std::optional<std::string> certification;  // the row's class, when enrolled
  bool blocking = false;
  std::optional<std::string> reason;  // present exactly when blocking
};

ClaimConsequence claim_consequence(std::string_view id, std::string_view rendered);

// The blocking consequences of (claim id, rendered text) pairs, in order.
std::vector<ClaimConsequence> claim_consequences(std::span<const std::pair<std::string, std::string>> rendered);

}  // namespace morvik::engine
