/*
 * Builds the two host calls through which a program adds event kinds to its running record's
 * subscription set or takes them out. Both read the kinds from the first argument, reach the
 * record through the state's handle and change the set only under its lock. Subscribing answers
 * each refusal in words; unsubscribing stays silent.
 */
#include "extensions-host/events_functions.hpp"

#include <algorithm>

namespace morvik::extensions {
namespace {

using wasm::component::Value;

std::vector<std::string> kinds_of(const Value& v) {
  std::vector<std::string> kinds;
  for (const auto& kind : v.as_members()) kinds.push_back(kind.as_text());
  return kinds;
}

}  // namespace

wasm::component::HostFunc subscribe_function(ProgramState& state) {
  // The function keeps a reference to `state`, so the state has to outlive it.
  return [&state](std::vector<Value>& args) -> HostAnswer {
    if (!state.grants.events_subscribe) return fail_with(not_granted(state, "events:subscribe"));
    const auto& granted = state.grants.events_subscribe->kinds;
    const auto kinds = kinds_of(args.at(0));
    for (const auto& kind : kinds) {
      if (std::find(granted.begin(), granted.end(), kind) != granted.end()) continue;
      std::string list;
      for (const auto& g : granted) list += (list.empty() ? "" : ", ") + g;
      return fail_with({ErrorCause::outside_scope,
                        state.name + " was not granted the " + kind + " events (it was granted: " + list + ")."});
    }
    // Holding the record keeps it alive while its set is changed; a handle that no longer locks
    // means the program is on its way out.
    auto record = state.handle.lock();
    if (!record) return fail_with({ErrorCause::failed, "It is stopping."});
    auto subscriptions = record->subscriptions.lock();
    if (!subscriptions) return fail_with({ErrorCause::failed, "Its subscriptions are unavailable."});
    (*subscriptions)->insert(kinds.begin(), kinds.end());
    return succeed();
  };
}

wasm::component::HostFunc unsubscribe_function(ProgramState& state) {
  return [&state](std::vector<Value>& args) -> HostAnswer {
    const auto kinds = kinds_of(args.at(0));
    auto record = state.handle.lock();
    if (!record) return std::nullopt;
    if (auto subscriptions = record->subscriptions.lock()) {
      for (const auto& kind : kinds) (*subscriptions)->erase(kind);
    }
    return std::nullopt;
  };
}

}  // namespace morvik::extensions
