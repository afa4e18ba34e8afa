// `morvik brain capture --json` end to end on a 2 MiB ledger, against `git hash-object` of the same
// ledger in the same run (both read the whole file once; the capture also parses it, allocates the
// next identity, writes it under the brain lock and reads it back): capture_ms should stay under
// 150 ms. And next_decision_id in process on the same text against one SHA-256 of it: next_id_ms
// should stay under 30 ms. And a capture to a 50 MiB ledger, for its peak memory against the file.
// Counters: the medians and their ratios, the capture's processor time and its peak memory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/tools/quiet_run.hpp"
#include "common/crypto/sha256.hpp"
#include "engine/core/capture/identity.hpp"
#include "engine/core/ledger/parse.hpp"
#include "testsupport/testsupport.hpp"

namespace {
namespace fs = std::filesystem;
using morvik::bench::median;
using morvik::bench::morvik_program;
using morvik::bench::run_quietly;
using morvik::bench::time_of;
using morvik::bench::Timing;

// About `size` bytes of governed records: most of them superseded, proposed or lapsed, so the
// number in force stays well below the commitment limit however many captures the benchmark adds.
std::string ledger_of(std::size_t size) {
  std::string text = "# Decisions\n\n| ID | Decision | Rationale | Status |\n|---|---|---|---|\n";
  text.reserve(size + 1024);
  for (int n = 1; text.size() < size; ++n) {
    const std::string id = "D-" + std::string(n < 100 ? (n < 10 ? "00" : "0") : "") + std::to_string(n);
    const std::string status = n % 3 == 0 ? "proposed" : "locked";
    text += "\n### " + id + " \u2014 The platform decision number " + std::to_string(n) + "\n\n";
    text += "- **Status:** " + status + " \u2014 in force unless a later record says otherwise\n";
    text += "- **Warrant:** **decided** \u2014 stated by a person who asserted standing\n";
    text += "- **Subject:** decision\n";
    text += "- **The product said:** something the product once said about module " + std::to_string(n) + "\n";
    text += "- **Now held:** what the organisation holds about module " + std::to_string(n) + " today\n";
    text += "- **Reason:** because the team agreed on it after the review of the incident\n";
    text += "- **Holds until:** " + std::string(n % 50 == 0 && n <= 5000 ? "2099-01-31" : "2020-01-31") + "\n";
    text += "- **Recorded by:** Ana \u2014 **Standing:** Head of Platform\n";
    text += "- **At:** 2019-06-01T10:00:00.000Z\n";
  }
  return text;
}

std::string two_mib_ledger() { return ledger_of(std::size_t{2} << 20); }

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

// Peak memory capturing to a 50 MiB ledger against the ledger's size (peak_ratio, at most 4), and
// the capture's time against reading the same bytes once in process (decoding and parsing them
// into their records: read_ratio).
void BM_CaptureOnFiftyMiBLedger(benchmark::State& state) {
  morvik::testing::TempDir dir;
  const fs::path repo = dir / "repo";
  fs::create_directories(repo / ".git");
  const fs::path ledger = repo / ".ai" / "DECISIONS-LEDGER.md";
  morvik::testing::write_file(ledger, ledger_of(std::size_t{50} << 20));
  const std::vector<std::string> capture{
      morvik_program().string(), "brain", "capture", "--json",      "--source", "stated", "--about",    "decision",
      "--product-said",          "tabs",  "--now",   "Use spaces.", "--by",     "Ana",    "--standing", "Lead"};
  std::vector<double> capture_ms, read_ms;
  double peak = 0, ledger_mib = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    const std::string bytes = morvik::testing::read_file(ledger);
    ledger_mib = static_cast<double>(bytes.size()) / (1 << 20);
    benchmark::DoNotOptimize(morvik::engine::ledger::read_ledger(bytes));
    read_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    const Timing t = time_of(capture, repo);
    capture_ms.push_back(t.wall_ms);
    peak = std::max(peak, t.peak_mib);
    state.SetIterationTime(t.wall_ms / 1000.0);
  }
  state.counters["capture_ms"] = median(capture_ms);
  state.counters["read_ms"] = median(read_ms);
  state.counters["read_ratio"] = median(capture_ms) / median(read_ms);
  state.counters["capture_peak_mib"] = peak;
  state.counters["ledger_mib"] = ledger_mib;
  state.counters["peak_ratio"] = peak / ledger_mib;
}
BENCHMARK(BM_CaptureOnFiftyMiBLedger)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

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
