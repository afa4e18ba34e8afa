#pragma once
// The ten lifecycle states an agent surface can be in and the transitions the refresh may plan
// between them. Nothing is planned on a state the table does not declare, and nothing is written on
// an action the transitions do not declare from that state.

#include <optional>
#include <string_view>

namespace morvik::engine {

struct WiringState {
  std::string_view state, meaning, remedy_owner;
};
struct LifecycleTransition {
  std::string_view from, to, means;
  std::optional<std::string_view> action;  // none for drift the engine does not carry out
  std::string_view event, authority, evidence;
};

// The entry whose state word is exactly `state`.
const WiringState* lookup_wiring_state(std::string_view state);
// The row declaring `action` from `state`: an exact row before a "*" row; rows without an action
// never match.
const LifecycleTransition* lifecycle_transition_for(std::string_view state, std::string_view action);

}  // namespace morvik::engine
