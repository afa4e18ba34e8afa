#pragma once
// Whether a heavy window (a build that compiles) fits on the machine now, judged from one snapshot:
// commit headroom is the gate, free disk where builds write a hard floor, free memory under the
// slot's mark only makes it slower. Pure.

#include <string>
#include <variant>

#include "common/json/fwd.hpp"
#include "ide/machine/machine_snapshot.hpp"

namespace morvik::ide {

inline constexpr std::uint64_t k_disk_floor_mb = 10240;
inline constexpr std::uint64_t k_commit_floor_mb = 4096;

struct MayStart {};
struct Slower {
  std::string reason;
};
struct MayNotStart {
  std::string reason;
};
struct NotYet {
  std::string reason;
};
using HeavyWindowFit = std::variant<MayStart, Slower, MayNotStart, NotYet>;

HeavyWindowFit heavy_window_fit_note(const MachineSnapshot& s);

// The report lines joined by "\n", then "\n" and the snapshot as JSON, indented two spaces.
std::string heavy_window_report(const MachineSnapshot& s);

// The snapshot as JSON: freeMb, totalMb, freeDiskMb, commitHeadroomMb, slot, slotGateMb, compiles.
void write_machine_snapshot(json::Writer& w, const MachineSnapshot& s);
std::string machine_snapshot_json(const MachineSnapshot& s, bool pretty);

}  // namespace morvik::ide
