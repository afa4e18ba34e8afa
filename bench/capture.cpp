// `morvik brain capture --json` end to end on a 2 MiB ledger, against `git hash-object` of the same
// ledger in the same run (both read the whole file once; the capture also parses it, allocates the
// next identity, writes it under the brain lock and reads it back): capture_ms should stay under
// 150 ms. And next_decision_id in process on the same text against one SHA-256 of it: next_id_ms
// should stay under 30 ms. Counters: the medians and their ratios, and the capture's processor time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/crypto/sha256.hpp"
#include "engine/core/capture/identity.hpp"
#include "platform/process.hpp"
#include "testsupport/testsupport.hpp"

extern char** environ;

namespace {
namespace fs = std::filesystem;

fs::path morvik_program() {
  if (const char* dir = std::getenv("MORVIK_BUILD_DIR"); dir != nullptr && *dir != '\0') {
    return fs::path(dir) / "engine" / "morvik";
  }
  return morvik::platform::current_executable().value().parent_path().parent_path() / "engine" / "morvik";
}

// Runs `args` in `cwd` with every stream on /dev/null; the processor time it used, in milliseconds.
double run_quietly(const std::vector<std::string>& args, const fs::path& cwd) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("could not start " + args[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(args[0] + " failed");
  const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1000 + t.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

struct Timing {
  double wall_ms;
  double cpu_ms;
};

Timing time_of(const std::vector<std::string>& args, const fs::path& cwd) {
  const auto start = std::chrono::steady_clock::now();
  const double cpu = run_quietly(args, cwd);
  return {std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(), cpu};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// About 2 MiB of governed records: most of them superseded, proposed or lapsed, so the number in
// force stays well below the commitment limit however many captures the benchmark adds.
std::string two_mib_ledger() {
  std::string text = "# Decisions\n\n| ID | Decision | Rationale | Status |\n|---|---|---|---|\n";
  for (int n = 1; text.size() < (std::size_t{2} << 20); ++n) {
    const std::string id = "D-" + std::string(n < 100 ? (n < 10 ? "00" : "0") : "") + std::to_string(n);
    const std::string status = n % 3 == 0 ? "proposed" : "locked";
    text += "\n### " + id + " \u2014 The platform decision number " + std::to_string(n) + "\n\n";
    text += "- **Status:** " + status + " \u2014 in force unless a later record says otherwise\n";
    text += "- **Warrant:** **decided** \u2014 stated by a person who asserted standing\n";
    text += "- **Subject:** decision\n";
    text += "- **The product said:** something the product once said about module " + std::to_string(n) + "\n";
    text += "- **Now held:** what the organisation holds about module " + std::to_string(n) + " today\n";
    text += "- **Reason:** because the team agreed on it after the review of the incident\n";
    text += "- **Holds until:** " + std::string(n % 50 == 0 ? "2099-01-31" : "2020-01-31") + "\n";
    text += "- **Recorded by:** Ana \u2014 **Standing:** Head of Platform\n";
    text += "- **At:** 2019-06-01T10:00:00.000Z\n";
  }
  return text;
}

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
  for (auto _ : state) {
    git_ms.push_back(time_of(git, repo).wall_ms);
    const Timing t = time_of(capture, repo);
    capture_ms.push_back(t.wall_ms);
    capture_cpu_ms.push_back(t.cpu_ms);
    state.SetIterationTime(t.wall_ms / 1000.0);
  }
  state.counters["capture_ms"] = median(capture_ms);
  // Processor time of every thread of the capture: steadier than the wall clock on a busy machine.
  state.counters["capture_cpu_ms"] = median(capture_cpu_ms);
  state.counters["git_ms"] = median(git_ms);
  state.counters["ratio"] = median(capture_ms) / median(git_ms);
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
