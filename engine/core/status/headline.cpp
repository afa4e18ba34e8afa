/*
 * Folds the status rows into one verdict: a state, a sentence and the reasons for any claim that
 * was held back. One pass over the rows gathers counts, the counts fix the state, and the state
 * selects the sentence. The attention and healthy sentences then go through the claim gate, which
 * may replace the text but never changes the state. Withheld rows are found through
 * certification_word, which calls the same gated renderer that the per-check lines use, so row and
 * headline agree. All strings for states and certifications come from the small lookup functions
 * here.
 */
#include "engine/core/status/headline.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "engine/core/claims/claims.hpp"
#include "engine/core/status/check_lines.hpp"

namespace morvik::engine {
namespace {

constexpr std::string_view k_unverified_install_clause =
    "The Morvik files here could not be checked against an install manifest, so nothing above confirms they are the "
    "ones that were installed.";
constexpr std::string_view k_not_a_clean_bill = " \u2014 so this is not a clean bill of health.";

// Matches against check_certification_text, so each word is spelled in one place. An empty or
// unknown word gives nullopt, and a new enumerator has to be added to this list as well to be
// readable from a stored row.
std::optional<CheckCertification> parse_certification(std::string_view word) {
  for (const auto c :
       {CheckCertification::certified, CheckCertification::failing, CheckCertification::attention,
        CheckCertification::withheld, CheckCertification::unavailable, CheckCertification::not_applicable})
    if (check_certification_text(c) == word) return c;
  return std::nullopt;
}

std::string plural(std::uint64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace

const CheckUniverse k_status_check_universe{
    "brain:status's own checks",
    "the health model's own check rows \u2014 the checks this engine composes and grades",
    "the five guards \u2014 brain:check runs them; this screen reports whether they are wired, and does not run them",
    "brain:check",
};

// The switch has no default, which lets a compiler warn when an enumerator is added; the return
// after it serves values outside the enum and falls back to the state that claims nothing.
std::string_view health_state_text(HealthState state) {
  switch (state) {
    case HealthState::healthy:
      return "healthy";
    case HealthState::attention:
      return "attention";
    case HealthState::unchecked:
      return "unchecked";
    case HealthState::violated:
      return "violated";
  }
  return "unchecked";
}

std::string_view confidence_word(HealthState state) {
  switch (state) {
    case HealthState::violated:
      return "action-required";
    case HealthState::attention:
      return "amber";
    case HealthState::unchecked:
      return "unknown";
    case HealthState::healthy:
      return "green";
  }
  return "unknown";
}

std::string_view check_certification_text(CheckCertification word) {
  switch (word) {
    case CheckCertification::certified:
      return "certified";
    case CheckCertification::failing:
      return "failing";
    case CheckCertification::attention:
      return "attention";
    case CheckCertification::withheld:
      return "withheld";
    case CheckCertification::unavailable:
      return "unavailable";
    case CheckCertification::not_applicable:
      return "not-applicable";
  }
  return "not-applicable";
}

// The stored word wins even over the counts, so callers that need the truth of a failure read the
// counts themselves, as compose_headline does. Otherwise failing beats flagged, and flagged beats
// withheld.
CheckCertification certification_word(const IntelCheck& row) {
  if (const auto stored = parse_certification(row.certification)) return *stored;
  if (!row.applicable) return row.unavailable ? CheckCertification::unavailable : CheckCertification::not_applicable;
  if (row.failing > 0) return CheckCertification::failing;
  if (row.flagged > 0) return CheckCertification::attention;
  if (row.evidence_withheld) return CheckCertification::withheld;
  // The gate is the last test, reached only by a row with no problems of its own. It is asked by
  // rendering the sentence and looking for the withheld prefix.
  return render_check_clean_message(row).starts_with(k_withheld_prefix) ? CheckCertification::withheld
                                                                        : CheckCertification::certified;
}

// The pointers collected below refer into rows, which must stay alive for the length of the call;
// the returned headline copies its text.
Headline compose_headline(std::span<const IntelCheck> rows) {
  std::vector<const IntelCheck*> applicable, withheld;
  std::uint64_t fail_count = 0;
  std::uint64_t flag_count = 0;
  std::uint64_t flagged_rows = 0;
  std::uint64_t withheld_blocking = 0;
  std::uint64_t unavailable = 0;
  const InstallIntegrityEvidence* install = nullptr;
  for (const IntelCheck& row : rows) {
    if (row.applicable) applicable.push_back(&row);
    // Failing counts are taken from rows that are not applicable too, so a problem found by such a
    // row still makes the brain violated.
    if (row.failing > 0) fail_count += row.failing;
    // A row that also fails is left out, so its flagged items are not added to the attention
    // count. A row with 2 failing and 3 flagged adds 2 to the failures and nothing here.
    if (row.applicable && row.failing == 0 && row.flagged > 0) {
      flag_count += row.flagged;
      ++flagged_rows;
    }
    // Testing the counts first means a row lands in only one of the failing, flagged and withheld
    // groups, and the gate is not asked about rows that already have a problem.
    if (row.applicable && row.failing == 0 && row.flagged == 0 &&
        certification_word(row) == CheckCertification::withheld) {
      withheld.push_back(&row);
      if (row.severity == "blocking") ++withheld_blocking;
    }
    if (!row.applicable && row.unavailable) ++unavailable;
    // The first row that carries install evidence supplies it; later ones are ignored.
    if (!install && row.install_integrity) install = &*row.install_integrity;
  }
  // A withheld blocking certification is a thing to fix like any failing finding.
  fail_count += withheld_blocking;
  // Only this pair of severity and grade counts as unverified. With no evidence at all this is
  // false, and the gate on the healthy sentence deals with that case instead.
  const bool install_unverified = install && install->severity == "attention" && install->grade == "presence-only";

  Headline h;
  // The order is the ranking. Failures come before the empty scope, and the empty scope comes
  // before unavailable checks, so two checks that could not run and none that applied give
  // unchecked, not attention.
  if (fail_count > 0)
    h.state = HealthState::violated;
  else if (applicable.empty())
    h.state = HealthState::unchecked;
  else if (flagged_rows > 0 || unavailable > 0 || install_unverified || !withheld.empty())
    h.state = HealthState::attention;
  else
    h.state = HealthState::healthy;

  std::vector<std::string> clauses;
  // Clauses follow the order of the rows, and a clause on a row with nothing wrong is ignored.
  for (const IntelCheck* row : applicable) {
    const bool in_withheld = std::find(withheld.begin(), withheld.end(), row) != withheld.end();
    if ((row->failing > 0 || row->flagged > 0 || in_withheld) && row->headline_clause && !row->headline_clause->empty())
      clauses.push_back(*row->headline_clause);
  }
  // Added only when the main sentence is about something else. If the install is the sole problem
  // the sentence already says so, and the clause would repeat it.
  if (install_unverified && h.state == HealthState::attention && (flag_count > 0 || unavailable > 0))
    clauses.emplace_back(k_unverified_install_clause);

  nlohmann::json evidence = {{"checksApplicable", applicable.size()},
                             {"headlineState", health_state_text(h.state)},
                             {"universe", k_status_check_universe.name}};
  // When no row has install evidence the key stays out, and the clean claim is then refused for
  // want of it.
  if (install) {
    evidence["installIntegrity"] = {{"state", install->state},
                                    {"grade", install->grade},
                                    {"severity", install->severity},
                                    {"reason", install->reason}};
  }

  const std::uint64_t n = applicable.size();
  const std::uint64_t u = unavailable;
  const std::uint64_t w = withheld.size();
  // Used only in the attention state, which is reached with fail_count at 0, so "none failed"
  // holds.
  const std::string p = std::to_string(n) + " of brain:status's own checks ran and none failed, but";
  std::string base;
  std::vector<std::pair<std::string, std::string>> certifications;
  switch (h.state) {
    case HealthState::violated:
      base = plural(fail_count, "thing", "things") + " to fix before you can rely on this brain.";
      break;
    case HealthState::unchecked:
      base =
          "Nothing has been checked yet \u2014 no document here is in scope for any check, so this is not a clean bill "
          "of health.";
      break;
    case HealthState::attention: {
      std::string sentence;
      // The branches go from the install problem alone, to unavailable checks, to withheld
      // certifications, and last to flagged items. With 2 flagged and 1 unavailable the last
      // branch gives "2 things need attention, and 1 check could not run at all."
      if (flag_count == 0 && u == 0 && install_unverified) {
        sentence = p + " the Morvik files here could not be checked against an install manifest" +
                   std::string(k_not_a_clean_bill);
      } else if (flag_count == 0 && u > 0) {
        sentence = p + " " + std::to_string(u) + " could not run at all" + std::string(k_not_a_clean_bill);
      } else if (flag_count == 0 && u == 0 && w > 0) {
        sentence = p + " " + plural(w, "certification was withheld", "certifications were withheld") +
                   std::string(k_not_a_clean_bill);
      } else {
        const std::string tail =
            u == 0 ? "" : ", and " + plural(u, "check could not run at all", "checks could not run at all");
        sentence = p + " " + plural(flag_count, "thing needs attention", "things need attention") + tail + ".";
      }
      base = render_catalogue_message("health.headline.attention", evidence, sentence);
      // The text is kept beside its claim name so that claim_consequences can tell a sentence that
      // passed from a bracket that replaced it.
      certifications.emplace_back("health.headline.attention", base);
      break;
    }
    case HealthState::healthy:
      base = render_catalogue_message(
          "health.headline.clean", evidence,
          "All " + std::to_string(n) + " of brain:status's own checks that apply to this brain ran and passed.");
      certifications.emplace_back("health.headline.clean", base);
      break;
  }
  // Withheld rows are listed whatever the state, so a violated headline still gives their reasons.
  for (const IntelCheck* row : withheld) certifications.emplace_back("health.check.clean", check_summary_line(*row));

  h.summary = base;
  for (const std::string& clause : clauses) h.summary += " " + clause;
  // Relies on each returned consequence holding a reason, as it is dereferenced unchecked. The
  // count below is the size of this list, so the two always match.
  for (ClaimConsequence& c : claim_consequences(certifications)) h.certification_reasons.push_back(*c.reason);
  h.certifications_withheld = h.certification_reasons.size();
  h.unavailable = u;
  h.confidence = confidence_word(h.state);
  return h;
}

// Both state and confidence are derived from the state here, so the stored confidence field has no
// effect on the output.
nlohmann::json headline_to_json(const Headline& headline) {
  return nlohmann::json{
      {"state", health_state_text(headline.state)},
      {"confidence", confidence_word(headline.state)},
      {"summary", headline.summary},
      {"universe",
       {{"name", k_status_check_universe.name},
        {"membersFrom", k_status_check_universe.members_from},
        {"notRun", k_status_check_universe.not_run},
        {"ciGate", k_status_check_universe.ci_gate}}},
      {"unavailable", headline.unavailable},
      {"certificationsWithheld", headline.certifications_withheld},
      {"certificationReasons", headline.certification_reasons},
  };
}

}  // namespace morvik::engine
