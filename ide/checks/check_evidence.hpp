#pragma once
// Test evidence for the away brief: one board item tested while the person was away, with a verdict
// on whether its tests ran at the commit its branch points to now.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json/fwd.hpp"
#include "ide/sessions/session_registry.hpp"

namespace morvik::ide {

struct BoardItem;

struct CheckRunEntry {
  std::string title;
  std::optional<std::string> project;
  std::string tested;  // "green", "failed", "earlier" or "notChecked"
  std::string words;
  std::vector<std::string> why;
};
const json::Record<CheckRunEntry>& json_codec(json::Tag<CheckRunEntry>);

// The entry of an item changed at or after `since` that carries a test record; none otherwise.
// Asks git (in the owner's live session folder, then the address's and the seat's repository) for
// the branch's current commit. Blocks while git runs; never fails.
std::optional<CheckRunEntry> describe_check_run(SessionRegistry& sessions, const BoardItem& item, std::uint64_t since);

}  // namespace morvik::ide
