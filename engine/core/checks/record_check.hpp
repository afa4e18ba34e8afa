#pragma once
// The record guard: whether the decisions record is readable and consistent, and whether every
// agent surface the kit wired still presents what the record says. It only reads and reports.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/checks/check_aggregate.hpp"
#include "engine/core/claims/claims.hpp"

namespace morvik::engine {

// The guard "brain:check:record" run in `folder` with its argument words; `now` (ISO-8601 UTC with
// milliseconds) is handed unchanged to every reader that judges time. Lines only on a refused
// command line; JSON only with "--json" once the run got as far as an answer or a refused brain
// root; exit 0 clean, 2 attention only, 1 blocking or refused.
GuardRun check_record(const std::filesystem::path& folder, const std::vector<std::string>& words,
                      const std::string& now, GuardAnswer answer = GuardAnswer::whole);

// A finding object: kind, severity, detail and, when given, the one extra pair.
nlohmann::json record_finding_json(const std::string& kind, const std::string& severity, const std::string& detail,
                                   const std::optional<std::pair<std::string, nlohmann::json>>& extra);

// The consequence of claiming that every compared surface matches the record, over `owned` and
// `shared` surfaces out of `compared`. Never asked when no surface was compared.
ClaimConsequence record_surfaces_match_claim(std::size_t owned, std::size_t shared, std::size_t compared);

// `relative` joined to `folder`, made absolute and folded lexically, without touching the disk.
std::filesystem::path resolve_under(const std::filesystem::path& folder, const std::filesystem::path& relative);

}  // namespace morvik::engine
