// An engine round trip from the desktop program: `brain status` on a 5,000-record ledger through the
// engine runner (finding the engine, running it, draining both streams, reading the envelope),
// against running `morvik brain status --json` by itself in the same run. The ratio should stay at
// most 1.5.
#include "ide/kit_cli/engine_runner.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/tools/ledger_repository.hpp"
#include "bench/tools/quiet_run.hpp"
#include "testsupport/testsupport.hpp"

namespace {
namespace fs = std::filesystem;
using morvik::bench::median;
using morvik::bench::time_of;

void BM_StatusThroughTheRunnerAgainstTheEngineAlone(benchmark::State& state) {
  morvik::testing::TempDir dir;
  const fs::path repo = dir / "repo";
  morvik::bench::ledger_repository(repo, 5000);
  const std::string engine = morvik::bench::morvik_program().string();
  ::setenv("MORVIK_BIN", engine.c_str(), 1);
  const std::vector<std::string> alone{engine,   "brain",       "status",    "--json",
                                       "--repo", repo.string(), "--timeout", "120"};
  const std::initializer_list<int> any_outcome{0, 1, 2, 3, 4};
  const auto through_runner = [&] {
    const auto start = std::chrono::steady_clock::now();
    const auto answer =
        morvik::ide::run_kit_engine(repo.string(), morvik::ide::kit_request::Status{}, [] { return false; });
    if (answer.error && answer.error->kind != "engine-failed") throw std::runtime_error(answer.error->message);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  (void)time_of(alone, repo, any_outcome);
  (void)through_runner();

  std::vector<double> alone_ms, runner_ms;
  for (auto _ : state) {
    alone_ms.push_back(time_of(alone, repo, any_outcome).wall_ms);
    const double ms = through_runner();
    runner_ms.push_back(ms);
    state.SetIterationTime(ms / 1000.0);
  }
  state.counters["runner_ms"] = median(runner_ms);
  state.counters["alone_ms"] = median(alone_ms);
  state.counters["ratio"] = median(runner_ms) / median(alone_ms);
}
BENCHMARK(BM_StatusThroughTheRunnerAgainstTheEngineAlone)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
