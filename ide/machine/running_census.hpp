#pragma once
// The processes the system's work left running, found in one reading of the process table and
// sorted into two kinds: the program's own leftovers (children it started that no live session
// owns, and build or preview tools left in its worktrees), and build and preview tools it did not
// start, whose starter has ended. Each candidate left alone is named with the reason. Reading
// only: nothing here stops anything.
//
// On Linux an orphan is handed to init or to a subreaper (the person's service manager), which is
// alive and older, so "its parent is gone" is read as: its parent is process 1 or the service
// manager, it runs as the person, outside this program's own session, and not as one of the
// person's own services. The browser engine's helper processes are the program's own, never
// leftovers.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/json/fwd.hpp"
#include "platform/process_table.hpp"

namespace morvik::ide {

struct MachineReach;

struct Leftover {
  std::string id;  // "{pid}@{started}"
  std::uint32_t pid = 0;
  std::string name;
  std::uint64_t started = 0;
  std::uint64_t processes = 0;
  std::uint64_t bytes = 0;
  bool morviks = false;
  std::string from;
};
// Written with id, pid, name, processes, bytes, morviks, from (the start time is not written).
const json::Record<Leftover>& json_codec(json::Tag<Leftover>);

struct RunningCensus {
  std::vector<Leftover> leftovers;  // largest first
  std::vector<std::string> running_kept;
  std::optional<std::string> running_unread;
};

// What one census reads; `running_census` gathers it, a test gives it.
struct CensusInputs {
  std::vector<platform::ProcessRecord> table;
  std::uint32_t own_pid = 0;
  std::uint32_t own_uid = 0;
  std::uint32_t own_session = 0;
  std::filesystem::path own_folder;        // the folder of the program's own executable
  std::vector<std::uint32_t> owned_roots;  // the live sessions' processes
  std::vector<std::string> live_folders;   // the live sessions' working folders
  std::filesystem::path worktree_folder;
  std::uint64_t now_ms = 0;
  std::function<platform::ProcessImage(std::uint32_t)> image = platform::process_image_path;
  std::function<std::optional<std::string>(std::uint32_t)> control_group = platform::process_control_group;
};

RunningCensus take_census(const CensusInputs& in);

// The census of the machine now: the live sessions and the structured helpers `reach` lists own
// their processes. Without the structured route's list nothing is looked at (`running_unread`).
RunningCensus running_census(const MachineReach& reach);

// All of `entries` for no ids; else those whose id is among `ids`, in the entries' order. Fails
// with "{id} is not among what was left running now; look again for the current list." for the
// first id that names none.
std::expected<std::vector<Leftover>, std::string> select_leftovers(const std::vector<Leftover>& entries,
                                                                   const std::vector<std::string>& ids);

// "{name} ({id}, {n} process{es}, {size}): {from}".
std::string leftover_text(const Leftover& leftover);

struct StoppedTrees {
  std::uint64_t bytes = 0;  // of the trees stopped
  std::vector<std::string> lines;
};
// Stops each entry's tree while its root is still the process the census saw, one line per entry:
// "stopped {name} ({id}, {n} process{es}, {size}): {from}" or "left {name} ({id}): {why}".
StoppedTrees stop_leftover_trees(const std::vector<Leftover>& entries);

// Whether some component of the path's key, leading double quotes skipped, begins "founder-" in
// any letter case: the system's own developer builds, never touched.
bool has_founder_component(std::string_view text);

}  // namespace morvik::ide
