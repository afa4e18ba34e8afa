// `morvik engine identity --json` end to end on a small repository, against `git rev-parse HEAD` in
// the same run: the engine's start-up plus one hash of its own file should cost at most three git
// calls. Counters: morvik_ms and git_ms (medians of alternating runs) and their ratio. The oracle's
// answer to the same question is set against a bare node start the same way.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/tools/quiet_run.hpp"
#include "testsupport/testsupport.hpp"

namespace {
namespace fs = std::filesystem;
using morvik::bench::median;
using morvik::bench::morvik_program;
using morvik::bench::run_quietly;

double milliseconds_of(const std::vector<std::string>& args, const fs::path& cwd) {
  return morvik::bench::time_of(args, cwd).wall_ms;
}

void BM_EngineIdentityAgainstGit(benchmark::State& state) {
  morvik::testing::TempDir dir;
  const fs::path repo = dir / "repo";
  morvik::testing::make_repository(repo);
  const std::vector<std::string> morvik{morvik_program().string(), "engine", "identity", "--json"};
  const std::vector<std::string> git{"git", "rev-parse", "HEAD"};
  run_quietly(morvik, repo);  // warm the page cache for both programs
  run_quietly(git, repo);

  std::vector<double> morvik_ms, git_ms;
  for (auto _ : state) {
    // Alternate, so both see the same machine load.
    git_ms.push_back(milliseconds_of(git, repo));
    const double m = milliseconds_of(morvik, repo);
    morvik_ms.push_back(m);
    state.SetIterationTime(m / 1000.0);
  }
  state.counters["morvik_ms"] = median(morvik_ms);
  state.counters["git_ms"] = median(git_ms);
  state.counters["ratio"] = median(morvik_ms) / median(git_ms);
}
BENCHMARK(BM_EngineIdentityAgainstGit)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

// The same question asked of the Node oracle (two git runs and one node run) against a bare
// `node -e ''` start in the same run: at most three node starts.
void BM_OracleIdentityAgainstNode(benchmark::State& state) {
  morvik::testing::TempDir dir;
  const fs::path repo = dir / "repo";
  morvik::testing::make_repository(repo);
  morvik::testing::write_file(dir / "engines/update-check.mjs",
                              "export function buildKitManifest() { return {}; }\n"
                              "export function installedIdentity() { return '" +
                                  std::string(64, 'a') + "'; }\n");
  const std::vector<std::string> oracle{
      morvik_program().string(), "engine", "identity", "--json", "--engine", "oracle", "--engines",
      (dir / "engines").string()};
  const std::vector<std::string> node{"node", "-e", ""};
  run_quietly(oracle, repo);
  run_quietly(node, repo);

  std::vector<double> oracle_ms, node_ms;
  for (auto _ : state) {
    node_ms.push_back(milliseconds_of(node, repo));
    const double m = milliseconds_of(oracle, repo);
    oracle_ms.push_back(m);
    state.SetIterationTime(m / 1000.0);
  }
  state.counters["oracle_ms"] = median(oracle_ms);
  state.counters["node_ms"] = median(node_ms);
  state.counters["ratio"] = median(oracle_ms) / median(node_ms);
}
BENCHMARK(BM_OracleIdentityAgainstNode)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
