#pragma once
// What the terminal watch keeps between its rounds and shares with the inbox's answers: the
// on-screen choice tracked per session, the start-up menus answered from their cards, the usage
// limits seen, the agent-activity check, and the callback that tells the interface of a limit.
// Each table has its own lock; code takes one at a time.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/sync/once_slot.hpp"
#include "common/sync/poisonable.hpp"
#include "ide/agents/agent_kind.hpp"
#include "ide/terminal/busy_markers.hpp"

namespace morvik::ide {

// The on-screen choice the watch tracks for one session.
struct ScreenChoiceWatch {
  std::optional<std::uint64_t> writes_at_card;  // the person's writes when this watch posted the card
  std::optional<std::string> card_id;           // the open choice card tracked
  std::optional<std::string> card_key;          // the screen key the tracked card was made from
  std::optional<std::pair<std::string, std::chrono::steady_clock::time_point>> answered_choice;
  std::optional<std::chrono::steady_clock::time_point> missing_since;
  std::uint32_t missing_looks = 0;
  // The card whose answer is being keyed in: its question leaving the screen is that answer taken,
  // which the answer itself tells, so the watch does not withdraw the card meanwhile.
  std::optional<std::string> answering;
};

// A start-up menu answered from its card, waiting for the agent to be ready for its next words.
struct AfterMenuWait {
  std::chrono::steady_clock::time_point answered_at;
  std::uint32_t ready_rounds = 0;
};

struct LimitMark {
  AgentKind agent = AgentKind::claude;
  std::optional<std::string> resets_at;  // as the agent printed it
  bool operator==(const LimitMark&) const = default;
};

// What the interface hears of a new or changed usage limit (`provider-limit`).
struct ProviderLimit {
  std::string session;
  AgentKind provider = AgentKind::claude;
  std::optional<std::string> resets_at;
};

struct ScreenWatchState {
  sync::Poisonable<std::map<std::string, ScreenChoiceWatch, std::less<>>> screen_choices;
  sync::Poisonable<std::map<std::string, AfterMenuWait, std::less<>>> after_menu_waits;
  sync::Poisonable<std::map<std::string, LimitMark, std::less<>>> limited_sessions;
  sync::Poisonable<std::shared_ptr<AgentActivity>> activity{std::make_shared<BusyMarkerCheck>()};
  sync::OnceSlot<std::function<void(const ProviderLimit&)>> limit_notifier;

  // The watch thread's own: its round number and each session's change count at its last review.
  std::uint64_t round = 0;
  std::map<std::string, std::uint64_t, std::less<>> last_change_counts;
};

// The shared agent-activity check; a fresh one with an empty cache when its lock is poisoned.
std::shared_ptr<AgentActivity> agent_activity_handle(ScreenWatchState& state);

// Forgets the choice and start-up-menu entries of sessions not in `live_ids`.
void forget_ended_sessions(ScreenWatchState& state, const std::vector<std::string>& live_ids);

}  // namespace morvik::ide
