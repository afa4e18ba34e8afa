// The kit the engine carries, planted and judged. A first `brain init` into an empty repository
// against a loop in the same run writing the same 62 files whole, each to a temporary sibling that is
// flushed and renamed into place, and then flushing each folder it wrote into once, as planting
// must for the names to last: init_ratio should stay under 1.5. The two take turns in going first,
// so neither always meets the disk the other has just loaded. The install-integrity pass of
// `morvik check` on a fresh install against reading and hashing its 51 engine files once:
// integrity_ratio should stay under 5. Counters: the medians and their ratios.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/tools/quiet_run.hpp"
#include "common/crypto/sha256.hpp"
#include "common/fs/read_file.hpp"
#include "common/fs/write_atomic.hpp"
#include "engine/core/checks/install_integrity.hpp"
#include "engine/core/setup/brain_init.hpp"
#include "engine/core/setup/embedded_kit.hpp"
#include "testsupport/testsupport.hpp"

namespace {
namespace fs = std::filesystem;
using morvik::bench::median;

double milliseconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_FirstInitAgainstWritingTheKitOnce(benchmark::State& state) {
  morvik::testing::TempDir dir;
  std::vector<double> init_ms, write_ms;
  int round = 0;
  for (auto _ : state) {
    const fs::path written = dir / ("written-" + std::to_string(round));
    const fs::path planted = dir / ("planted-" + std::to_string(round));
    ++round;
    fs::create_directories(written / ".git");
    fs::create_directories(planted / ".git");

    const auto write_once = [&] {
      const auto start = std::chrono::steady_clock::now();
      std::vector<fs::path> folders;
      for (const morvik::engine::KitFile& file : morvik::engine::kit_files()) {
        const fs::path target = written / file.path;
        if (!morvik::fs::write_file_atomic(target, file.contents)) state.SkipWithError("a write failed");
        if (std::ranges::find(folders, target.parent_path()) == folders.end()) folders.push_back(target.parent_path());
      }
      for (const fs::path& folder : folders) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 || ::fsync(fd) != 0) state.SkipWithError("a folder could not be flushed");
        if (fd >= 0) ::close(fd);
      }
      write_ms.push_back(milliseconds_since(start));
    };
    const auto init_once = [&] {
      const auto start = std::chrono::steady_clock::now();
      const auto outcome = morvik::engine::tooling_refresh_operation({planted.string()}, dir.path().string(),
                                                                     "2026-01-01T00:00:00.000Z", false);
      const double ms = milliseconds_since(start);
      benchmark::DoNotOptimize(outcome);
      if (!fs::exists(planted / "tools/brain/brain-kit.json")) state.SkipWithError("init planted no stamp");
      init_ms.push_back(ms);
      state.SetIterationTime(ms / 1000.0);
    };
    if (round % 2 == 0) {
      write_once();
      init_once();
    } else {
      init_once();
      write_once();
    }
  }
  state.counters["init_ms"] = median(init_ms);
  state.counters["write_once_ms"] = median(write_ms);
  state.counters["init_ratio"] = median(init_ms) / median(write_ms);
}
BENCHMARK(BM_FirstInitAgainstWritingTheKitOnce)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

void BM_InstallIntegrityAgainstHashingTheKitOnce(benchmark::State& state) {
  morvik::testing::TempDir dir;
  const fs::path repo = dir / "repo";
  fs::create_directories(repo / ".git");
  morvik::engine::tooling_refresh_operation({repo.string()}, dir.path().string(), "2026-01-01T00:00:00.000Z", false);
  const fs::path kit = repo / "tools" / "brain";
  std::vector<fs::path> engines;
  for (const morvik::engine::KitFileDigest& row : morvik::engine::kit_file_digests())
    engines.push_back(kit / std::string(row.name));
  if (!morvik::engine::assess_install_integrity(kit).missing.empty()) state.SkipWithError("the install misses files");

  std::vector<double> integrity_ms, hash_ms;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    std::string digests;
    for (const fs::path& file : engines)
      digests += morvik::crypto::sha256_hex(morvik::fs::read_file(file, 1 << 22).value_or(""));
    hash_ms.push_back(milliseconds_since(start));
    benchmark::DoNotOptimize(digests);

    start = std::chrono::steady_clock::now();
    const auto facts = morvik::engine::assess_install_integrity(kit);
    const double ms = milliseconds_since(start);
    benchmark::DoNotOptimize(facts);
    integrity_ms.push_back(ms);
    state.SetIterationTime(ms / 1000.0);
  }
  state.counters["integrity_ms"] = median(integrity_ms);
  state.counters["hash_once_ms"] = median(hash_ms);
  state.counters["integrity_ratio"] = median(integrity_ms) / median(hash_ms);
}
BENCHMARK(BM_InstallIntegrityAgainstHashingTheKitOnce)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
