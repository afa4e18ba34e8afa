#pragma once
// What continuity keeps for this run, in memory only: where each session's next look at what is
// new begins, the held-message round's place in the event log, and when each session was last
// woken by a notice. Start-up makes one and hands it to every continuity reach.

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
};

}  // namespace morvik::ide
