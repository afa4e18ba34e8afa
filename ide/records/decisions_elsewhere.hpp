#pragma once
// Lines of work ahead: local branches that are candidates to land ("…-candidate"), not yet merged
// into the checkout, whose ledgers hold decision numbers the checkout's ledger lacks. A decision
// recorded here meanwhile would take a number such a line already uses.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/json/fwd.hpp"

namespace morvik::ide {

struct LineAhead {
  std::string branch;
  std::string update;  // "Update 12" for update-12-candidate, else the branch name
  std::vector<std::uint32_t> ids;
  std::optional<std::string> folder;  // the worktree it is checked out in
  bool abandoned = false;             // nothing has moved on it for 7 days or more
  std::uint64_t idleDays = 0;
};
const json::Record<LineAhead>& json_codec(json::Tag<LineAhead>);

// The lines ahead of `repository`'s checkout, in git's branch order; empty when HEAD is on no
// branch, the checkout has no readable ledger, or git cannot list the branches. `now` is in seconds
// since 1970. Blocks while git runs; never fails.
std::vector<LineAhead> decisions_elsewhere(const std::filesystem::path& repository, std::uint64_t now);

// "D-007" for one number, "D-012…D-015" for several (first and last).
std::string decision_range(const std::vector<std::uint32_t>& numbers);

// The note on the abandoned lines, or none when no line is abandoned.
std::optional<std::string> flagged_entry_notes(const std::vector<LineAhead>& entries);

// The committer time of the revision's last commit, in seconds since 1970, or none.
std::optional<std::uint64_t> commit_time_of(const std::filesystem::path& repository, const std::string& revision);

// The branch HEAD is on, or empty when it is on none.
std::string current_branch(const std::filesystem::path& repository);

}  // namespace morvik::ide
