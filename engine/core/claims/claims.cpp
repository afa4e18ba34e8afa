/*
 * Shows a claim sentence only after a table lookup and up to three checks, then works out from the
 * rendered text whether the run may still count as clean. The two halves share no state:
 * claim_consequence learns that a claim was withheld solely from the prefix
 * render_catalogue_message puts in front of its brackets, so both must keep using
 * k_withheld_prefix. The claim table and the compiled patterns are each built on first use and
 * only read afterwards. When matching a pattern goes wrong, the sentence is withheld rather than
 * shown.
 */
#include "engine/core/claims/claims.hpp"

#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "common/text/concat.hpp"
#include "common/text/pcre2.hpp"
#include "engine/core/claims/claim_evidence.hpp"
#include "engine/core/js/js_text.hpp"

namespace morvik::engine {
namespace {

using json = nlohmann::json;

// Lists that more than one row uses are named once, so an edit reaches each of those rows.
// registry() copies them when it first runs, so that first call has to come after this file's
// globals are initialised.
const std::vector<std::string_view> k_headline_evidence = {"checksApplicable", "universe", "installIntegrity.state",
                                                           "installIntegrity.severity"};
const std::vector<std::string_view> k_reach_evidence = {"reach.declared", "reach.reached", "reach.via"};
const std::vector<std::string_view> k_coverage_evidence = {"reading", "inForce", "presented"};
const std::vector<std::string_view> k_fidelity_wording = {
    R"(\boriginal bytes\b)", R"(\bbytes unchanged\b)", R"(\bunchanged bytes\b)",
    R"(\bbyte-for-byte\b)",  R"(\bbyte-identical\b)",  R"(\bexact(?:ly)? (?:the )?original\b)",
    R"(\bverbatim bytes\b)",
};

// The rows sit in a function-local static, so pointers, spans and views taken from them stay valid
// while the program runs. Their views point at string literals; a row built from a temporary
// string would leave its id, paths and pattern keys dangling.
const std::vector<ClaimRow>& registry() {
  static const std::vector<ClaimRow> rows = {
      {"health.headline.clean", "the green everything-passed headline", k_headline_evidence, {}, {}, "certifying"},
      {"health.headline.attention",
       "the needs-attention headline's none-failed sentence",
       k_headline_evidence,
       {},
       {},
       "informational"},
      {"health.check.clean",
       "this check's all-clear verdict",
       {"examined", "failing", "flagged"},
       {},
       ClaimExtent{"the set this check's label names", "extent.expected", "extent.observed"},
       "certifying"},
      {"health.nothing-to-fix",
       "the nothing-to-fix line",
       {"checksApplicable", "headlineState", "installIntegrity.state"},
       {},
       {},
       "certifying"},
      {"guards.reach", "the all-five-guards sentence", k_reach_evidence, {}, {}, "informational"},
      {"guards.reach.partial",
       "the partial guard-reach sentence",
       k_reach_evidence,
       {R"(\bfive guards\b)", R"(\ball (?:of )?(?:your |the )?guards\b)"},
       {},
       "informational"},
      {"coverage.complete",
       "the every-declared-projection-carries-your-record sentence",
       k_coverage_evidence,
       {},
       ClaimExtent{"the declared agent projections", "extent.declared", "extent.governed"},
       "certifying"},
      {"coverage.configured",
       "the configured-projections-carry-your-record sentence",
       k_coverage_evidence,
       {R"(\ball (?:\d+ )?declared\b)"},
       ClaimExtent{"the projections this repository is configured for", "extent.configured", "extent.governed"},
       "certifying"},
      {"capture.reproduction",
       "the capture-fidelity disclosure",
       {"ledgerPath", "transform.classes", "transform.stages", "transform.reason"},
       k_fidelity_wording,
       ClaimExtent{"the characters this boundary transforms", "transform.touched", "transform.disclosed"},
       "advisory"},
      {"capture.source-pointer", "the pointer at your record", {"ledgerPath"}, k_fidelity_wording, {}, "advisory"},
      {"record.surfaces-match",
       "the surfaces-match-your-record sentence",
       {"surfacesCompared", "custodyResolved"},
       {R"(\bthe file matches\b)"},
       {},
       "certifying"},
      {"aggregate.verdict.clean",
       "brain:check's all-guards-clean verdict",
       {"guardsRan", "installVerified"},
       {},
       {},
       "certifying"},
      {"aggregate.verdict.unverified",
       "brain:check's integrity-not-verified verdict",
       {"guardsRan", "manifestState"},
       {},
       {},
       "informational"},
      {"surfaces.named-everywhere", "the named-on-every-projection sentence", {"surfacesNamed"}, {}, {}, "advisory"},
      {"upgrade.already-current",
       "the upgrade's byte-for-byte already-current verdict",
       {"verifiedCount", "manifestCount"},
       {},
       {},
       "certifying"},
      {"upgrade.nothing-written", "the upgrade's nothing-was-written sentence", {"wrote"}, {}, {}, "informational"},
  };
  return rows;
}

// Returns a compiled pattern through the same libpcre2() table that produced it. unique_ptr does
// not call a deleter for null, so a Code can also hold the result of a failed compile.
struct CodeDeleter {
  void operator()(pcre2_code* code) const { morvik::text::libpcre2().code_free(code); }
};
using Code = std::unique_ptr<pcre2_code, CodeDeleter>;

// Patterns are compiled once, in the byte mode that matches JavaScript's /i without the u flag: only
// ASCII letters fold, and \b and \d know ASCII alone, so ſ, the Kelvin sign and İ match nothing.
const std::map<std::string_view, Code>& compiled_patterns() {
  static const auto patterns = [] {
    std::map<std::string_view, Code> out;
    for (const ClaimRow& row : registry()) {
      for (const std::string_view source : row.forbids) {
        // Two rows share k_fidelity_wording, so its seven patterns turn up twice; the second time
        // they are skipped instead of compiled again.
        if (out.contains(source)) continue;
        int error = 0;
        PCRE2_SIZE offset = 0;
        // The size is passed because a string_view need not end in a zero byte.
        pcre2_code* code = morvik::text::libpcre2().compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                                                            PCRE2_CASELESS, &error, &offset, nullptr);
        // A null result is stored as well, which is how matches() later recognises a pattern that
        // failed to compile.
        out.emplace(source, Code(code));
      }
    }
    return out;
  }();
  return patterns;
}

// A pattern that cannot be compiled counts as matching: the gate fails closed.
bool matches(std::string_view source, std::string_view sentence) {
  const auto& patterns = compiled_patterns();
  const auto it = patterns.find(source);
  // A pattern absent from the map is treated like one that failed to compile.
  if (it == patterns.end() || !it->second) return true;
  pcre2_match_data* data = morvik::text::libpcre2().match_data_create_from_pattern(it->second.get(), nullptr);
  if (!data) return true;
  const int rc = morvik::text::libpcre2().match(it->second.get(), reinterpret_cast<PCRE2_SPTR>(sentence.data()),
                                                sentence.size(), 0, 0, data, nullptr);
  morvik::text::libpcre2().match_data_free(data);
  // Compares with "no match" alone, so a negative error code, such as a match limit being hit,
  // also counts as forbidden wording. Testing rc >= 0 instead would let a sentence through on an
  // error.
  return rc != PCRE2_ERROR_NOMATCH;
}

std::string join(const std::vector<std::string_view>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += ", ";
    out += parts[i];
  }
  return out;
}

// `why` must be a full sentence with its own period, since the closing sentence follows after a
// single space.
std::string withheld(const ClaimRow& row, std::string_view why) {
  return text::concat(k_withheld_prefix, " ", row.about, ": ", why, " Treat this as UNKNOWN, not as a pass.]");
}

std::string quoted(std::string_view id) { return "\"" + std::string(id) + "\""; }

}  // namespace

std::span<const ClaimRow> claim_registry() { return registry(); }

// Matching is case-sensitive and the first row with the id wins, so a second row with the same id
// would never be found. The pointer refers into the static table and must not be freed.
const ClaimRow* claim_registry_lookup(std::string_view id) {
  for (const ClaimRow& row : registry())
    if (row.id == id) return &row;
  return nullptr;
}

std::string render_catalogue_message(std::string_view id, const json& evidence_in, std::string_view sentence) {
  const ClaimRow* row = claim_registry_lookup(id);
  if (!row) {
    return text::concat(
        k_withheld_prefix, " a certification sentence: ", quoted(id),
        " is not an enrolled claim. This is a fault in the product, not a verdict on your repository.]");
  }
  // Static, so the reference below can bind to it without copying the caller's evidence or
  // outliving a temporary.
  static const json empty_object = json::object();
  const json& evidence = evidence_in.is_object() ? evidence_in : empty_object;

  // Gathers every missing path before returning, so a single bracket names them all. Past the
  // return below the list is empty again, and the extent check reuses it.
  std::vector<std::string_view> missing;
  for (const std::string_view path : row->required)
    if (!evidence_present(evidence, path)) missing.push_back(path);
  if (!missing.empty())
    return withheld(*row, "it requires evidence this command did not hold (" + join(missing) + ").");

  // The bracket quotes the pattern's source, not the words that matched, and names the first
  // matching pattern in row order.
  for (const std::string_view source : row->forbids)
    if (matches(source, sentence))
      return withheld(*row, "the sentence carries wording this claim may not use (" + std::string(source) + ").");

  if (row->extent) {
    const ClaimExtent& extent = *row->extent;
    for (const std::string_view path : {extent.expected, extent.observed})
      if (!evidence_present(evidence, path)) missing.push_back(path);
    if (!missing.empty()) {
      return withheld(*row, "it quantifies over " + std::string(extent.of) +
                                " and this command did not supply the extent (" + join(missing) + ").");
    }
    // Both dereferences depend on the loop above: evidence_present is false for an absent value,
    // so each optional holds one here.
    const json expected = *read_evidence(evidence, extent.expected);
    const json observed = *read_evidence(evidence, extent.observed);
    // Expected 13 against observed 12 is withheld, and so is a three-item array against the number
    // 3: a count does not show which members were covered.
    if (!same_extent(expected, observed)) {
      return withheld(*row, "it speaks for " + std::string(extent.of) + " \u2014 " + describe_extent(expected) +
                                " \u2014 and the evidence covers " + describe_extent(observed) +
                                ". A verdict over one set may not be stated about another.");
    }
  }
  return std::string(sentence);
}

ClaimConsequence claim_consequence(std::string_view id, std::string_view rendered) {
  ClaimConsequence c;
  c.id = std::string(id);
  // The prefix must be at the very start of the text; a single space before the bracket makes this
  // false, and a certifying claim would then not block.
  c.withheld = rendered.starts_with(k_withheld_prefix);
  const ClaimRow* row = claim_registry_lookup(id);
  if (!row) {
    c.blocking = true;
    c.reason = quoted(id) +
               " is not an enrolled claim, so no consequence was declared for it. An unreviewed claim cannot license a "
               "clean result.";
    return c;
  }
  c.enrolled = true;
  c.certification = std::string(row->certification);
  const std::string_view cls = row->certification;
  // Tested before c.withheld matters, so a class outside these three, say a misspelling in a new
  // row, blocks even when the sentence was shown.
  if (cls != "certifying" && cls != "informational" && cls != "advisory") {
    std::string class_json;
    if (cls.empty())
      class_json = "null";
    else
      push_json_string(class_json, cls);
    c.blocking = true;
    c.reason = quoted(id) + " declares no recognised certification class (got " + class_json +
               "). A claim whose cost nobody declared cannot license a clean result.";
  } else if (cls == "certifying" && c.withheld) {
    // Withheld informational and advisory claims reach neither branch and leave with blocking
    // false and no reason.
    c.blocking = true;
    const std::string reason = "the " + quoted(id) +
                               " certification was withheld, so this command cannot represent this repository as "
                               "clean. " +
                               std::string(rendered);
    // The rendered text comes last in the reason, so the trim removes whitespace trailing its
    // bracket.
    c.reason = std::string(js_trim(reason));
  }
  return c;
}

std::vector<ClaimConsequence> claim_consequences(std::span<const std::pair<std::string, std::string>> rendered) {
  std::vector<ClaimConsequence> out;
  for (const auto& [id, text] : rendered) {
    ClaimConsequence c = claim_consequence(id, text);
    // The test has to precede the move, which leaves c unspecified. Repeated claims are each kept.
    if (c.blocking) out.push_back(std::move(c));
  }
  return out;
}

}  // namespace morvik::engine
