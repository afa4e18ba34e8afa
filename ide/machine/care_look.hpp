#pragma once
// One look at what the program's own work weighs on the machine: free disk and memory, processes
// left running, npm's download cache, the program's own temporary folders and the person's own
// large places, every folder measured under one budget of 15 seconds. A look decides nothing and
// removes nothing; whatever it cannot read shows as null, an empty list, an incomplete size or a
// sentence in `unread`.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/json/fwd.hpp"
#include "ide/machine/care_jobs.hpp"
#include "ide/machine/care_places.hpp"
#include "ide/machine/running_census.hpp"

namespace morvik::ide {

struct MachineReach;

// A build-cache folder left behind by worktrees that no longer exist.
struct CacheOrphan {
  std::string dir;
  std::vector<std::string> workspaces;
  std::uint64_t bytes = 0;
};
const json::Record<CacheOrphan>& json_codec(json::Tag<CacheOrphan>);

// A stopped helper's worktree or a superseded release folder that could be cleared.
struct WorktreeFinding {
  std::string path;
  std::string repository;
  std::optional<std::string> branch;
  std::string kind;  // "helper" or "release"
  std::uint64_t bytes = 0;
  bool measured = true;
  std::string why;
};
const json::Record<WorktreeFinding>& json_codec(json::Tag<WorktreeFinding>);

inline constexpr std::uint64_t k_build_floor_mb = 20480;

struct CareLook {
  std::optional<std::uint64_t> free_disk_mb;
  std::optional<std::uint64_t> free_memory_mb;
  std::vector<CacheOrphan> orphans;
  std::vector<std::string> kept;
  std::optional<std::string> npm_cache;
  std::optional<std::uint64_t> npm_bytes;
  std::vector<Leftover> leftovers;
  std::vector<std::string> running_kept;
  std::optional<std::string> running_unread;
  std::uint64_t floor_mb = k_build_floor_mb;
  std::vector<WorktreeFinding> worktrees;
  std::vector<std::string> worktrees_kept;
  std::uint64_t temp_count = 0;
  std::uint64_t temp_bytes = 0;
  bool temp_measured = true;
  std::uint64_t temp_recent = 0;
  std::vector<YoursPlace> yours;
  std::optional<CareJob> job;
  std::vector<std::string> unread;
};
// Written with every key always present, null where a value is absent, in the order above
// (freeDiskMb, freeMemoryMb, orphans, kept, npmCache, npmBytes, leftovers, runningKept,
// runningUnread, floorMb, worktrees, worktreesKept, tempCount, tempBytes, tempMeasured, tempRecent,
// yours, job, unread).
struct CareLookCodec {
  void write(json::Writer& w, const CareLook& x) const;
};
const CareLookCodec& json_codec(json::Tag<CareLook>);

// What a look measures besides the machine itself, so a test can give its own.
struct CareLookInputs {
  std::optional<std::filesystem::path> npm_cache;  // npm's download cache, when known
  std::filesystem::path temp_folder;               // where the program's own temporary folders are
  std::vector<YoursPlace> (*yours)(const platform::EnvReader&, LookBudget&) = yours_places;
  std::uint64_t entry_limit = LookBudget{}.entry_limit;  // folder entries the whole look may read
};

// The sentence for the notes a look's budget left unread ("not read this time"), none when none.
std::optional<std::string> unread_entries_sentence(const std::vector<std::string>& worktrees_kept,
                                                   const std::vector<std::string>& kept);

// The worktree findings of the newest look, which a clearing taken soon after reuses rather than
// survey every worktree again. Replaced by every look, never cleared.
class LastCareLook {
 public:
  void store(std::vector<WorktreeFinding> findings);
  // The findings when the look was stored less than `fresh` ago, else none.
  std::optional<std::vector<WorktreeFinding>> fresh(std::chrono::steady_clock::duration fresh) const;

 private:
  mutable std::mutex lock_;
  std::optional<std::chrono::steady_clock::time_point> at_;
  std::vector<WorktreeFinding> findings_;
};

// The look as one text to read top to bottom, naming for each finding the machine_care call that
// deals with it.
std::string look_text(const CareLook& look);
// "- {name} ({id}, {n} process{es}, {size}): {from}" and a line break.
std::string leftover_line(const Leftover& leftover);

// One look with the machine and the sessions `reach` reads. Never fails.
CareLook take_care_look(const MachineReach& reach, const platform::EnvReader& env, const CareLookInputs& in);

}  // namespace morvik::ide
