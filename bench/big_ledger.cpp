// The engine's requests that read the decisions ledger, end to end on 50 MiB ledgers: one of about
// 93,000 records of ~560 bytes, and one of ~110,000 records of ~470 bytes. Each request
// is timed against `git hash-object` of the same file (a program that reads the whole file once and
// does a fixed amount of work per byte, whatever the engine's parser costs), alternately in the
// same run; peak memory should stay at most 4 times the file (peak_ratio). Counters: the medians,
// their ratio, the request's processor time, its peak and the ledger's size, and (parse_ms, for
// reading the figures) the engine's own reading of the file in process.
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

// A repository for every request whose ledger `write` gives: written once (capture adds a record a
// run).
template <class Ledger>
fs::path repository_of(morvik::testing::TempDir& dir, Ledger ledger) {
  const fs::path path = dir / "repo";
  fs::create_directories(path / ".git");
  in_child([&] {
    morvik::testing::write_file(path / ".ai" / "DECISIONS-LEDGER.md", ledger(std::size_t{50} << 20));
    return 0.0;
  });
  return path;
}

const fs::path& repository() {
  static morvik::testing::TempDir dir;
  static const fs::path repo = repository_of(dir, [](std::size_t size) { return governed_ledger(size); });
  return repo;
}

const fs::path& short_record_repository() {
  static morvik::testing::TempDir dir;
  static const fs::path repo = repository_of(
      dir, [](std::size_t size) { return governed_ledger(size, morvik::bench::RecordLength::about_470); });
  return repo;
}

void run(benchmark::State& state, std::vector<std::string> request, const fs::path& repo = repository()) {
  const fs::path ledger = repo / ".ai" / "DECISIONS-LEDGER.md";
  request.insert(request.begin(), morvik_program().string());
  const std::vector<std::string> baseline{"git", "hash-object", ledger.string()};
  // Blocking (1) and attention (2) are answers too: the repository holds only its ledger.
  const auto exits = {0, 1, 2};
  std::vector<double> request_ms, request_cpu_ms, baseline_ms, parse_ms;
  double peak = 0, ledger_mib = 0;
  for (auto _ : state) {
    baseline_ms.push_back(time_of(baseline, repo).wall_ms);
    parse_ms.push_back(in_child([&] {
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
  state.counters["hash_object_ms"] = median(baseline_ms);
  state.counters["ratio"] = median(request_ms) / median(baseline_ms);
  state.counters["parse_ms"] = median(parse_ms);
  state.counters["peak_mib"] = peak;
  state.counters["ledger_mib"] = ledger_mib;
  state.counters["peak_ratio"] = peak / ledger_mib;
}

const std::vector<std::string> k_capture{"brain",    "capture",        "--json", "--source", "stated",      "--about",
                                         "decision", "--product-said", "tabs",   "--now",    "Use spaces.", "--by",
                                         "Ana",      "--standing",     "Lead"};

void BM_StatusOnFiftyMiB(benchmark::State& state) { run(state, {"brain", "status", "--json"}); }
void BM_CheckOnFiftyMiB(benchmark::State& state) { run(state, {"check", "--json"}); }
void BM_DecisionsOnFiftyMiB(benchmark::State& state) { run(state, {"brain", "decisions", "--json"}); }
void BM_GrantsOnFiftyMiB(benchmark::State& state) { run(state, {"brain", "grants", "--json"}); }
void BM_CaptureOnFiftyMiB(benchmark::State& state) { run(state, k_capture); }
// The ledgers of shorter records: more records, so more memory for each mebibyte read.
void BM_StatusOnFiftyMiBOfShortRecords(benchmark::State& state) {
  run(state, {"brain", "status", "--json"}, short_record_repository());
}
void BM_CheckOnFiftyMiBOfShortRecords(benchmark::State& state) {
  run(state, {"check", "--json"}, short_record_repository());
}
void BM_CaptureOnFiftyMiBOfShortRecords(benchmark::State& state) { run(state, k_capture, short_record_repository()); }
BENCHMARK(BM_StatusOnFiftyMiB)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckOnFiftyMiB)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecisionsOnFiftyMiB)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrantsOnFiftyMiB)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureOnFiftyMiB)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatusOnFiftyMiBOfShortRecords)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckOnFiftyMiBOfShortRecords)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureOnFiftyMiBOfShortRecords)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
