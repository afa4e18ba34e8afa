#pragma once
// What continuity keeps for this run, in memory only: where each session's next look at what is
// new begins, the held-message round's place in the event log, when each session was last woken by
// a notice, and what the round saw of each agent at its last look. Start-up makes one and hands it to every continuity
// reach.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "common/sync/poisonable.hpp"

namespace morvik::ide {

struct ContinuityStore {
  // Session id → its place in the event log's numbering: where its next look at what is new begins.
  sync::Poisonable<std::map<std::string, std::uint64_t>> mailbox_positions;
  // The held-message round's place in the event log (none before its first pass), and when each
  // session was last woken by a notice of it (Unix seconds).
  sync::Poisonable<std::optional<std::uint64_t>> notice_position;
  sync::Poisonable<std::map<std::string, std::uint64_t>> woken_at;
  // Session id → whether the held-message round last saw its agent waiting at its prompt: words go
  // in only once it has been seen waiting twice in a row.
  sync::Poisonable<std::map<std::string, bool>> seen_waiting;
};

}  // namespace morvik::ide
