// The agent surfaces at scale, each against a baseline in the same run:
// - `morvik brain status --json` on 50,000 files in 5,000 folders with all ten surfaces wired, against
//   `git ls-files` of the same repository: status_ms / git_ms should stay at most 5.
// - `morvik brain capture --json` that refreshes ten wired surfaces, against the same capture in a
//   repository where none is wired: ratio should stay at most 2.
// Counters: the medians and their ratios.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/tools/quiet_run.hpp"
#include "engine/core/surfaces/surface_refresh.hpp"
#include "engine/core/surfaces/surface_table.hpp"
#include "testsupport/testsupport.hpp"

namespace {
namespace fs = std::filesystem;
using morvik::bench::median;
using morvik::bench::morvik_program;
using morvik::bench::run_quietly;
using morvik::bench::time_of;
using morvik::bench::Timing;
using morvik::testing::write_file;

const std::string k_now = "2026-06-01T00:00:00.000Z";

std::string ledger(int records) {
  std::string text = "# Decisions\n\n| ID | Decision | Rationale | Status |\n|---|---|---|---|\n";
  for (int n = 1; n <= records; ++n)
    text += "\n### D-" + std::to_string(n) + " \u2014 Rule " + std::to_string(n) +
            "\n\n- **Status:** locked \u2014 note\n- **Warrant:** **decided** \u2014 note\n- **Now held:** Rule " +
            std::to_string(n) + "\n- **Recorded by:** Ana \u2014 **Standing:** Head of Platform\n";
  return text;
}

// A repository with a brain of `records` commitments; with `wired`, every one of the ten agent
// tools in evidence and its surface wired by the applier.
void brain_repository(const fs::path& repo, int records, bool wired) {
  morvik::testing::make_repository(repo);
  write_file(repo / ".ai" / "DECISIONS-LEDGER.md", ledger(records));
  write_file(repo / "tools" / "brain" / "brain-kit.json", "{\n  \"brainRoot\": \".ai\"\n}\n");
  if (wired) {
    for (const morvik::engine::SurfaceRow& row : morvik::engine::SURFACES) {
      for (std::string_view detect : row.detect) fs::create_directories(repo / detect);
      if (row.ownership == "shared") write_file(repo / row.path, "# Notes\n");
    }
    if (!morvik::engine::apply_surface_wiring(repo, {}, k_now, "json", nullptr))
      throw std::runtime_error("the applier did not run");
  }
  morvik::testing::sh_ok("git add -A && git commit -qm brain", repo);
}

void BM_StatusOnFiftyThousandFilesWithTenSurfaces(benchmark::State& state) {
  morvik::testing::isolate_git();
  morvik::testing::TempDir dir;
  const fs::path repo = dir / "repo";
  for (int folder = 0; folder < 5000; ++folder) {
    const fs::path at = repo / "src" / ("m" + std::to_string(folder / 100)) / ("p" + std::to_string(folder));
    for (int file = 0; file < 10; ++file)
      write_file(at / ("f" + std::to_string(file) + ".txt"), "line " + std::to_string(file) + "\n");
  }
  brain_repository(repo, 5, true);
  const std::vector<std::string> status{morvik_program().string(), "brain", "status", "--json"};
  const std::vector<std::string> git{"git", "ls-files"};
  run_quietly(status, repo, {0, 1, 2});
  run_quietly(git, repo);

  std::vector<double> status_ms, git_ms, status_cpu, git_cpu;
  for (auto _ : state) {
    const Timing g = time_of(git, repo);
    git_ms.push_back(g.wall_ms);
    git_cpu.push_back(g.cpu_ms);
    const Timing t = time_of(status, repo, {0, 1, 2});
    status_ms.push_back(t.wall_ms);
    status_cpu.push_back(t.cpu_ms);
    state.SetIterationTime(t.wall_ms / 1000.0);
  }
  state.counters["status_ms"] = median(status_ms);
  state.counters["git_ms"] = median(git_ms);
  state.counters["ratio"] = median(status_ms) / median(git_ms);
  // Processor time, which a machine busy with other work disturbs far less than the wall clock.
  state.counters["cpu_ratio"] = median(status_cpu) / median(git_cpu);
}
BENCHMARK(BM_StatusOnFiftyThousandFilesWithTenSurfaces)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_CaptureRefreshingTenSurfaces(benchmark::State& state) {
  morvik::testing::isolate_git();
  morvik::testing::TempDir dir;
  const fs::path wired = dir / "wired", bare = dir / "bare";
  brain_repository(wired, 5, true);
  brain_repository(bare, 5, false);
  const std::vector<std::string> capture{
      morvik_program().string(), "brain", "capture", "--json",      "--source", "stated", "--about",    "decision",
      "--product-said",          "tabs",  "--now",   "Use spaces.", "--by",     "Ana",    "--standing", "Lead"};
  // A record that does not reach every agent surface is answered as attention.
  run_quietly(capture, wired, {0, 2});
  run_quietly(capture, bare, {0, 2});

  std::vector<double> wired_ms, bare_ms, wired_cpu, bare_cpu;
  for (auto _ : state) {
    const Timing b = time_of(capture, bare, {0, 2});
    bare_ms.push_back(b.wall_ms);
    bare_cpu.push_back(b.cpu_ms);
    const Timing t = time_of(capture, wired, {0, 2});
    wired_ms.push_back(t.wall_ms);
    wired_cpu.push_back(t.cpu_ms);
    state.SetIterationTime(t.wall_ms / 1000.0);
  }
  state.counters["wired_ms"] = median(wired_ms);
  state.counters["bare_ms"] = median(bare_ms);
  state.counters["ratio"] = median(wired_ms) / median(bare_ms);
  state.counters["cpu_ratio"] = median(wired_cpu) / median(bare_cpu);
}
BENCHMARK(BM_CaptureRefreshingTenSurfaces)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
