/*
 * Turns raw counts and findings into a finished status row, then renders such a row as JSON.
 * Findings are ordered on their raw text first and made safe for output afterwards, so nothing
 * unescaped enters the row. The result word comes from the counts and the unavailable flag, while
 * the certification word also depends on the extent. A caller that needs another word, as the
 * projection row does, has to change the returned row.
 */
#include "engine/core/status/make_check.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "engine/core/base/output.hpp"
#include "engine/core/js/js_text.hpp"
#include "engine/core/status/headline.hpp"

namespace morvik::engine {

IntelCheck make_check(const RowDefinition& definition, std::uint64_t examined, std::uint64_t failing,
                      std::uint64_t flagged, std::vector<RowFinding> findings, std::optional<CheckExtent> extent) {
  // Equal rank and equal text keep the order in which the caller added them, so the same input
  // gives the same report.
  std::stable_sort(findings.begin(), findings.end(), [](const RowFinding& a, const RowFinding& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    return js_string_cmp(a.detail, b.detail) < 0;
  });
  IntelCheck row;
  row.id = definition.id;
  row.label = definition.label;
  row.concern = definition.concern;
  row.severity = definition.severity;
  row.empty_note = definition.empty_note;
  row.headline_clause = definition.headline_clause;
  for (const RowFinding& f : findings) {
    row.findings.push_back(CheckFinding{
        .file = f.file ? std::optional(neutral(*f.file, 200)) : std::nullopt,
        .detail = f.authority ? escape_human_text(f.detail, profiles::prose, 1000) : neutral(f.detail, 1000),
    });
  }
  row.examined = examined;
  row.failing = failing;
  row.flagged = flagged;
  row.applicable = examined > 0 || failing > 0 || flagged > 0;
  row.unavailable = definition.unavailable;
  // The order is the precedence: one failing finding outweighs any number of flagged ones, and an
  // unavailable row says so whatever its counts are.
  row.result = row.unavailable ? "unavailable"
               : failing > 0   ? "failing"
               : flagged > 0   ? "flagged"
               : examined > 0  ? "clear"
                               : "not-applicable";
  // Withheld is the starting word, so a row without findings is certified only when an extent was
  // given and both of its numbers agree. With examined 3, no findings and an extent of 4 expected
  // and 3 observed, the result is "clear" but the certification stays withheld.
  CheckCertification word = CheckCertification::withheld;
  if (!row.applicable)
    word = row.unavailable ? CheckCertification::unavailable : CheckCertification::not_applicable;
  else if (failing > 0)
    word = CheckCertification::failing;
  else if (flagged > 0)
    word = CheckCertification::attention;
  else if (extent && extent->expected == extent->observed)
    word = CheckCertification::certified;
  row.certification = check_certification_text(word);
  row.extent = extent;
  return row;
}

nlohmann::json check_row_json(const IntelCheck& row) {
  // An absent text becomes JSON null, so these keys are present in every row, unlike verifiedNote.
  auto optional = [](const std::optional<std::string>& text) {
    return text ? nlohmann::json(*text) : nlohmann::json();
  };
  nlohmann::json findings = nlohmann::json::array();
  for (const CheckFinding& f : row.findings) findings.push_back({{"file", optional(f.file)}, {"detail", f.detail}});
  nlohmann::json out = {
      {"id", row.id},
      {"label", row.label},
      {"concern", row.concern},
      {"emptyNote", optional(row.empty_note)},
      {"headlineClause", optional(row.headline_clause)},
      {"applicable", row.applicable},
      {"unavailable", row.unavailable},
      {"examined", row.examined},
      {"failing", row.failing},
      {"flagged", row.flagged},
      {"severity", row.severity},
      {"result", row.result},
      {"findings", std::move(findings)},
      {"certification", row.certification},
  };
  if (row.verified_note) out["verifiedNote"] = *row.verified_note;
  return out;
}

}  // namespace morvik::engine
