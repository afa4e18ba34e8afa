#pragma once
// What the stuck check between sessions remembers of each pair of a sending and a target session
// for the program's run: how far it read the target's transcript and what the target's work looked
// like at the last message, with the rounds counted since it last moved. Kept beside the transcript
// readers' caches; the check itself comes with the message tool.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/sync/poisonable.hpp"

namespace morvik::ide {

// Ref name → object id, ordered by the names' bytes.
using RefsMap = std::map<std::string, std::string>;

struct RoundState {
  bool last_has_transcript = false;
  std::uint64_t last_transcript_size = 0;
  std::string last_work_fingerprint;
  std::string last_outputs_fingerprint;
  std::vector<std::string> titles;  // normalised titles of the tasks this sender gave the target
  std::optional<std::string> new_task_title;
  std::optional<std::string> same_work_task_title;
  std::uint32_t rounds = 0;
  std::uint32_t task_streak = 0;
  std::uint32_t messages_since_task = 0;
  bool read_only_task = false;
  std::optional<std::string> pending_card;
  RefsMap refs;
  std::uint64_t transcript_offset = 0;
};

// (sender session id, target session id) → its round state.
using RoundStates = sync::Poisonable<std::map<std::pair<std::string, std::string>, RoundState>>;

}  // namespace morvik::ide
