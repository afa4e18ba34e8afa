/*
 * Answers two lookups from fixed tables: the rule for a tier, action and place, and the wording
 * for an action number. Numbers outside the tables are accepted and get 0 or an empty text.
 */
#include "ide/actions/tier_rules.hpp"

#include <array>

namespace morvik::ide {
namespace {

struct TierRule {
  int tier;
  int action;
  int place;
  int rule;
};

constexpr std::array k_rows = {
    TierRule{0, 0, 5, 1}, TierRule{0, 1, 5, 2}, TierRule{0, 2, 5, 2},
    TierRule{0, 3, 5, 2}, TierRule{0, 4, 5, 2}, TierRule{0, 5, 5, 2},
};

// The position is the action number, so the order matters. Action 6 has a phrase here but no row
// above, so tier_rule gives 0 for it.
constexpr std::array<std::string_view, 7> k_phrases = {
    "starting an operations helper",
    "starting a helper",
    "starting a helper on a plan's task",
    "resuming a helper",
    "stopping a helper",
    "clearing a helper's conversation",
    "stopping or clearing an orchestrator",
};

}  // namespace

int tier_rule(int tier, int action, int place) {
  for (const TierRule& row : k_rows) {
    if (row.tier == tier && row.action == action && row.place == place) return row.rule;
  }
  return 0;
}

std::string_view action_phrase(int action) {
  // Tested before the cast, which would turn a negative number into a huge index.
  if (action < 0 || action >= static_cast<int>(k_phrases.size())) return {};
  return k_phrases[static_cast<std::size_t>(action)];
}

}  // namespace morvik::ide
