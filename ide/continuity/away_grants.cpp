/*
 * Looks up leave by reading the record from disk on each call: the person must be away and the
 * leave not lapsed, and then the first matching grant in stored order is answered.
 */
#include "ide/continuity/away_grants.hpp"

namespace morvik::ide {

std::optional<away::Grant> find_away_grant(const std::filesystem::path& data_folder, away::GrantKind kind,
                                           std::string_view project, std::optional<std::string_view> card,
                                           const Clock& clock) {
  const Kept kept = read_away(data_folder);
  if (!is_away(kept)) return std::nullopt;
  const away::Away& away = *kept.away;
  const std::uint64_t lapses = away.back_at ? *away.back_at + 12 * 3600 : away.at + 24 * 3600;
  if (now_secs(clock) > lapses) return std::nullopt;
  for (const away::Grant& grant : away.grants) {
    if (grant.kind != kind || grant.project != project) continue;
    // A grant without a card covers any card; one with a card needs the caller to name that same
    // card.
    if (grant.card && (!card || *grant.card != *card)) continue;
    return grant;
  }
  return std::nullopt;
}

}  // namespace morvik::ide
