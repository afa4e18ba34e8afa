// The engine's requests that read the decisions ledger, end to end on a 50 MiB ledger of about
// 50,000 records: each against reading the same file once in process and parsing it into its
// records, timed alternately in the same run. Every request's time should stay at most 3 times that
// reading (read_ratio), and its peak memory at most 4 times the file (peak_ratio). Counters: the
// medians, their ratio, the request's processor time, its peak and the ledger's size.
//
// A child's peak memory counts its parent's at the moment it was started (Linux carries the larger
// of the two through the start), so the benchmark writes the ledger and takes the in-process reading
// in children of its own: its own memory stays below every request's.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/tools/ledger_repository.hpp"
#include "bench/tools/quiet_run.hpp"
#include "engine/core/ledger/parse.hpp"
#include "testsupport/testsupport.hpp"

namespace {
namespace fs = std::filesystem;
using morvik::bench::governed_ledger;
using morvik::bench::median;
using morvik::bench::morvik_program;
using morvik::bench::time_of;
using morvik::bench::Timing;

// Runs `work` in a forked copy of this program and gives back the number it answers.
template <class Work>
double in_child(Work work) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) throw std::runtime_error("no pipe");
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_ends[0]);
    const double answer = work();
    const bool written = write(pipe_ends[1], &answer, sizeof answer) == sizeof answer;
    _exit(written ? 0 : 1);
  }
  close(pipe_ends[1]);
  double answer = 0;
  const bool read_whole = read(pipe_ends[0], &answer, sizeof answer) == sizeof answer;
  close(pipe_ends[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (pid < 0 || !read_whole || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("the benchmark's child failed");
  return answer;
}

// One repository for every request: the ledger is written once (capture adds a record a run).
const fs::path& repository() {
  static morvik::testing::TempDir dir;
  static const fs::path repo = [] {
    const fs::path path = dir / "repo";
    fs::create_directories(path / ".git");
    in_child([&] {
      morvik::testing::write_file(path / ".ai" / "DECISIONS-LEDGER.md", governed_ledger(std::size_t{50} << 20));
      return 0.0;
    });
    return path;
  }();
  return repo;
}

void run(benchmark::State& state, std::vector<std::string> request) {
  const fs::path& repo = repository();
  const fs::path ledger = repo / ".ai" / "DECISIONS-LEDGER.md";
  request.insert(request.begin(), morvik_program().string());
  // Blocking (1) and attention (2) are answers too: the repository holds only its ledger.
  const auto exits = {0, 1, 2};
  std::vector<double> request_ms, request_cpu_ms, read_ms;
  double peak = 0, ledger_mib = 0;
  for (auto _ : state) {
    read_ms.push_back(in_child([&] {
      const auto start = std::chrono::steady_clock::now();
      const std::string bytes = morvik::testing::read_file(ledger);
      benchmark::DoNotOptimize(morvik::engine::ledger::read_ledger(bytes));
      return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }));
    ledger_mib = static_cast<double>(fs::file_size(ledger)) / (1 << 20);
    const Timing t = time_of(request, repo, exits);
    request_ms.push_back(t.wall_ms);
    request_cpu_ms.push_back(t.cpu_ms);
    peak = std::max(peak, t.peak_mib);
    state.SetIterationTime(t.wall_ms / 1000.0);
  }
  state.counters["request_ms"] = median(request_ms);
  state.counters["request_cpu_ms"] = median(request_cpu_ms);
  state.counters["read_ms"] = median(read_ms);
  state.counters["read_ratio"] = median(request_ms) / median(read_ms);
  state.counters["peak_mib"] = peak;
  state.counters["ledger_mib"] = ledger_mib;
  state.counters["peak_ratio"] = peak / ledger_mib;
}

void BM_StatusOnFiftyMiB(benchmark::State& state) { run(state, {"brain", "status", "--json"}); }
void BM_CheckOnFiftyMiB(benchmark::State& state) { run(state, {"check", "--json"}); }
void BM_DecisionsOnFiftyMiB(benchmark::State& state) { run(state, {"brain", "decisions", "--json"}); }
void BM_GrantsOnFiftyMiB(benchmark::State& state) { run(state, {"brain", "grants", "--json"}); }
void BM_CaptureOnFiftyMiB(benchmark::State& state) {
  run(state, {"brain", "capture", "--json", "--source", "stated", "--about", "decision", "--product-said", "tabs",
              "--now", "Use spaces.", "--by", "Ana", "--standing", "Lead"});
}
BENCHMARK(BM_StatusOnFiftyMiB)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckOnFiftyMiB)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecisionsOnFiftyMiB)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrantsOnFiftyMiB)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureOnFiftyMiB)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
