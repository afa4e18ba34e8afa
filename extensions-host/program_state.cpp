/*
 * Answers the engine's questions while guest code runs: may a memory or table grow, and may the
 * call go on. A refusal that stops the call first writes its reason into the shared ProgramState.
 */
#include "extensions-host/program_state.hpp"

#include <limits>

namespace morvik::extensions {

wasm::Outcome<bool, std::string> ProgramLimiter::memory_growing(std::uint64_t current, std::uint64_t desired) {
  // What the other memories hold: with 10 MiB in use, a memory growing from 4 to 6 MiB leaves 6
  // beside it and makes 12 in total.
  const std::uint64_t rest = state_.memory_in_use > current ? state_.memory_in_use - current : 0;
  // A sum that would overflow is held at the maximum, so it cannot wrap round and pass as small.
  const std::uint64_t total = desired > std::numeric_limits<std::uint64_t>::max() - rest
                                  ? std::numeric_limits<std::uint64_t>::max()
                                  : rest + desired;
  if (total > state_.limits.memory_bytes) {
    state_.stop_reason = StopReason::over_memory;
    return wasm::Outcome<bool, std::string>::failure("over its memory limit");
  }
  state_.memory_in_use = total;
  return true;
}

bool ProgramLimiter::table_growing(std::uint64_t, std::uint64_t desired) { return desired <= k_max_table_elements; }

wasm::Outcome<std::uint64_t, std::string> ProgramLimiter::epoch_deadline_reached() {
  using Next = wasm::Outcome<std::uint64_t, std::string>;
  if (state_.turned_off->load()) {
    state_.stop_reason = StopReason::turned_off;
    return Next::failure("turned off");
  }
  if (state_.clock->steady_now() >= state_.call_deadline) {
    state_.stop_reason = StopReason::out_of_time;
    return Next::failure("out of time");
  }
  return std::uint64_t{1};
}

}  // namespace morvik::extensions
