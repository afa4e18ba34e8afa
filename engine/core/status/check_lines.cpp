/*
 * Turns one status row into a sentence by testing its conditions in a fixed order, where the first
 * that holds wins. Counts come first and go out without the claim gate; a row with no counts goes
 * through the gate, and a row that is not applicable falls through to its notes. Nothing here
 * changes the row.
 */
#include "engine/core/status/check_lines.hpp"

#include <nlohmann/json.hpp>

#include "common/text/concat.hpp"
#include "engine/core/claims/claims.hpp"
#include "engine/core/status/headline.hpp"

namespace morvik::engine {

std::string render_check_clean_message(const IntelCheck& row) {
  nlohmann::json evidence = {{"examined", row.examined}, {"failing", row.failing}, {"flagged", row.flagged}};
  // A row without an extent sends no such key, so the gate sees it as absent, not as zero.
  if (row.extent) evidence["extent"] = {{"expected", row.extent->expected}, {"observed", row.extent->observed}};
  return render_catalogue_message("health.check.clean", evidence, std::to_string(row.examined) + " checked, all clear");
}

std::string check_summary_line(const IntelCheck& row) {
  // The total is left out when it is smaller than the count: 2 of 9 examined gives "2 of 9
  // failing", but 2 with 1 examined gives "2 failing".
  const auto ratio = [&](std::uint64_t count, std::string_view what) {
    std::string line = std::to_string(count);
    if (row.examined >= count) line += " of " + std::to_string(row.examined);
    return line + " " + std::string(what);
  };
  if (row.applicable) {
    if (row.failing > 0) return ratio(row.failing, "failing");
    if (row.flagged > 0) return ratio(row.flagged, "need attention");
    std::string clean = render_check_clean_message(row);
    // The prefix test stops a sentence the gate has already bracketed from being wrapped in a
    // second bracket.
    if (certification_word(row) == CheckCertification::withheld && !clean.starts_with(k_withheld_prefix)) {
      const std::string reason = row.certification_reason && !row.certification_reason->empty()
                                     ? *row.certification_reason
                                     : "its own evidence does not support the claim its label makes";
      return text::concat(k_withheld_prefix, " this check's all-clear verdict: ", reason,
                          ". Treat this as UNKNOWN, not as a pass.]");
    }
    return clean;
  }
  if (row.unavailable) return "COULD NOT RUN \u2014 this check is unavailable";
  if (row.verified_note && !row.verified_note->empty()) {
    return "verified \u2014 " + *row.verified_note +
           ". Reported separately from your brain's health checks: this verification never makes the brain healthy by "
           "itself";
  }
  if (row.empty_note && !row.empty_note->empty()) return "nothing to check yet \u2014 " + *row.empty_note;
  return "nothing to check yet";
}

}  // namespace morvik::engine
