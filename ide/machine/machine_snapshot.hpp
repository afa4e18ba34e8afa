#pragma once
// The machine at one moment: memory, commit headroom, free disk where builds write, the compile
// tools running, and the compile slot that builds on this computer share.
//
// The slot lives in a folder outside the program, kept by the `compile-slot.sh` script that builds
// run: `.compile-slot/` exists while someone holds it (its `holder` file says who, since when, what
// and for how long), `.compile-claims/` holds one file per claimant waiting. The program only reads
// it. Every call reads afresh, blocks for as long as the reads take, and never fails: what cannot be
// read is absent or empty.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/known_folders.hpp"
#include "platform/process_table.hpp"

namespace morvik::ide {

struct SlotUnknown {};
struct SlotFree {
  std::vector<std::string> waiting;
};
struct SlotHeld {
  std::string holder;
  std::string command;
  std::uint64_t minutes_held = 0;
  std::uint64_t minutes_declared = 0;  // 0: no lease declared
  std::vector<std::string> waiting;
  bool stale = false;
};
using SlotState = std::variant<SlotUnknown, SlotFree, SlotHeld>;

struct MachineSnapshot {
  std::optional<std::uint64_t> free_mb;   // physical memory available, MiB
  std::optional<std::uint64_t> total_mb;  // present exactly when free_mb is
  std::optional<std::uint64_t> free_disk_mb;
  std::optional<std::uint64_t> commit_headroom_mb;
  std::optional<std::uint64_t> slot_gate_mb;  // the slot's free-memory mark; 0 is off
  std::vector<std::string> compiles;          // "{name} (pid {pid})"
  SlotState slot;
};

// `MORVIK_SLOT_DIR` when set and not empty, else the non-empty string `slotDir` of `machine.json`
// in the data folder; none otherwise.
std::optional<std::filesystem::path> compile_slot_dir(const std::filesystem::path& data_folder,
                                                      const platform::EnvReader& env);

// Free or held as the slot folder says at `now` (seconds since 1970), never stale (only the
// snapshot can tell that). Claimants are sorted by byte order; the holder is not among them.
SlotState read_compile_slot(const std::filesystem::path& slot_folder, std::uint64_t now);

// `MORVIK_SLOT_MIN_FREE_MB` when it is a number, else the default written in the slot's script.
std::optional<std::uint64_t> compile_slot_min_free_mb(const std::filesystem::path& slot_folder,
                                                      const platform::EnvReader& env);

// The compile tools among the processes (cargo, rustc and the linkers), as "{name} (pid {pid})" in
// table order.
std::vector<std::string> compile_tools(std::span<const platform::ProcessRecord> table);

// The snapshot now. `free_disk_mb` is the caller's measure of the disk where builds write.
MachineSnapshot machine_snapshot(const std::filesystem::path& data_folder, const platform::EnvReader& env,
                                 std::optional<std::uint64_t> free_disk_mb);

// A held slot is stale when nothing compiles, it declared a lease, and it is held more than 15
// minutes past it.
bool slot_is_stale(const SlotHeld& held, bool compiling);

}  // namespace morvik::ide
