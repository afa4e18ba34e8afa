#pragma once
// What a folder brings when it comes into a project as a repository, and the plain sentences that
// tell the person about it. Filled by `read_arrival` (examine.hpp); travels in command answers and
// on inbox cards in one JSON form.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json/fwd.hpp"

namespace morvik::ide {

// The history words shared by arrivals and repository states.
inline constexpr std::string_view k_history_none = "none";        // not a git repository
inline constexpr std::string_view k_history_private = "private";  // git, no remote
inline constexpr std::string_view k_history_shared = "shared";    // git, at least one remote

struct Arrival {
  std::string path;                   // the repository's top folder, or the plain folder itself
  std::string name;                   // the last component of `path`, or the name it got in a project
  std::optional<std::string> branch;  // none when HEAD is detached or there is no history
  bool has_brain = false;
  std::optional<std::string> preview;  // the command that previews the application
  bool tokens = false;
  std::uint64_t left_worktrees = 0;   // agent worktrees an earlier run left
  std::optional<std::string> remote;  // its GitHub page or its `origin` address
  std::string history;                // "none", "private" or "shared"; other words are kept as read

  bool operator==(const Arrival&) const = default;
};

// Written as one JSON object: all nine keys in declared order, missing texts as null. Reads keys in any order and
// passes over unknown ones; `branch`, `preview` and `remote` may be missing or null, the other six are required, and a
// key given twice refuses the record.
const json::Record<Arrival>& json_codec(json::Tag<Arrival>);

// Two to six sentences about the arrival, in a fixed order: the place, the brain, then preview,
// tokens, left worktrees and origin when they apply.
std::vector<std::string> describe_arrival(const Arrival& arrival);

}  // namespace morvik::ide
