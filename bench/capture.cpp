// `morvik brain capture --json` end to end on a 2 MiB ledger, against `git hash-object` of the same
// ledger in the same run (both read the whole file once; the capture also parses it, allocates the
// next identity, writes it under the brain lock and reads it back): capture_ms should stay under
// 150 ms. And next_decision_id in process on the same text against one SHA-256 of it: next_id_ms
// should stay under 30 ms. (The capture to a 50 MiB ledger is measured in bench_big_ledger.)
// Counters: the medians and their ratios, the capture's processor time and its peak memory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/tools/ledger_repository.hpp"
#include "bench/tools/quiet_run.hpp"
#include "common/crypto/sha256.hpp"
#include "engine/core/capture/identity.hpp"
#include "engine/core/ledger/parse.hpp"
#include "testsupport/testsupport.hpp"

namespace {
namespace fs = std::filesystem;
using morvik::bench::governed_ledger;
using morvik::bench::median;
using morvik::bench::morvik_program;
using morvik::bench::run_quietly;
using morvik::bench::time_of;
using morvik::bench::Timing;

std::string two_mib_ledger() { return governed_ledger(std::size_t{2} << 20); }

void BM_CaptureOnTwoMiBLedger(benchmark::State& state) {
  morvik::testing::TempDir dir;
  const fs::path repo = dir / "repo";
  fs::create_directories(repo / ".git");
  const fs::path ledger = repo / ".ai" / "DECISIONS-LEDGER.md";
  morvik::testing::write_file(ledger, two_mib_ledger());
  const std::vector<std::string> capture{
      morvik_program().string(), "brain", "capture", "--json",      "--source", "stated", "--about",    "decision",
      "--product-said",          "tabs",  "--now",   "Use spaces.", "--by",     "Ana",    "--standing", "Lead"};
  const std::vector<std::string> git{"git", "hash-object", ledger.string()};
  run_quietly(capture, repo);
  run_quietly(git, repo);

  std::vector<double> capture_ms, capture_cpu_ms, git_ms;
  double peak = 0;
  for (auto _ : state) {
    git_ms.push_back(time_of(git, repo).wall_ms);
    const Timing t = time_of(capture, repo);
    capture_ms.push_back(t.wall_ms);
    capture_cpu_ms.push_back(t.cpu_ms);
    peak = std::max(peak, t.peak_mib);
    state.SetIterationTime(t.wall_ms / 1000.0);
  }
  state.counters["capture_ms"] = median(capture_ms);
  // Processor time of every thread of the capture: steadier than the wall clock on a busy machine.
  state.counters["capture_cpu_ms"] = median(capture_cpu_ms);
  state.counters["git_ms"] = median(git_ms);
  state.counters["ratio"] = median(capture_ms) / median(git_ms);
  state.counters["capture_peak_mib"] = peak;
}
BENCHMARK(BM_CaptureOnTwoMiBLedger)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

void BM_NextDecisionIdOnTwoMiB(benchmark::State& state) {
  const std::string bytes = two_mib_ledger();
  const auto text = morvik::engine::ledger::to_text(bytes);
  std::vector<double> next_ms, sha_ms;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(morvik::crypto::sha256_hex(bytes));
    sha_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(morvik::engine::next_decision_id(text, ".ai/DECISIONS-LEDGER.md"));
    const double m = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    next_ms.push_back(m);
    state.SetIterationTime(m / 1000.0);
  }
  state.counters["next_id_ms"] = median(next_ms);
  state.counters["sha256_ms"] = median(sha_ms);
  state.counters["ratio"] = median(next_ms) / median(sha_ms);
}
BENCHMARK(BM_NextDecisionIdOnTwoMiB)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
