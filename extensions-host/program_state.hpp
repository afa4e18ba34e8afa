#pragma once
// What a program's store owns: the program's own record (who it is, what it was granted, the
// deadline of the call under way, its limits, how much memory it holds, why the engine last stopped
// it), and the two checks the engine asks of it while guest code runs: the memory and table
// limiter and the epoch-deadline callback. Only the program's thread touches it, but for the
// shared turned-off flag.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "common/clock.hpp"
#include "extensions-host/extension_host.hpp"
#include "extensions-host/wasm/engine.hpp"
#include "extensions-model/manifest.hpp"

namespace morvik::extensions {

enum class StopReason { none, out_of_time, over_memory, turned_off };

struct ProgramState {
  std::string id;
  std::string name;  // the manifest's display name: every sentence about the program uses it
  std::weak_ptr<ExtensionHost> host;
  Manifest manifest;
  Permissions grants;
  std::filesystem::path folder;
  std::chrono::steady_clock::time_point call_deadline;
  HostLimits limits;
  std::weak_ptr<RunningExtension> handle;
  std::shared_ptr<std::atomic<bool>> turned_off = std::make_shared<std::atomic<bool>>(false);
  std::uint64_t memory_in_use = 0;
  StopReason stop_reason = StopReason::none;
  const Clock* clock = &real_clock();
};

// The limiter and deadline callback of a program's store.
class ProgramLimiter final : public wasm::StoreLimiter {
 public:
  explicit ProgramLimiter(ProgramState& state) : state_(state) {}

  // Counts every memory of the program against `memory_bytes`: past it, the running call stops
  // with "over its memory limit" (reason over its memory) and the count is left as it was.
  wasm::Outcome<bool, std::string> memory_growing(std::uint64_t current, std::uint64_t desired) override;
  // A table may hold at most 100,000 elements; a larger growth just fails.
  bool table_growing(std::uint64_t current, std::uint64_t desired) override;
  // Each tick: "turned off" when the flag is set, "out of time" at or after the call's deadline,
  // otherwise one more tick.
  wasm::Outcome<std::uint64_t, std::string> epoch_deadline_reached() override;

 private:
  ProgramState& state_;
};

inline constexpr std::uint64_t k_max_table_elements = 100'000;

}  // namespace morvik::extensions
