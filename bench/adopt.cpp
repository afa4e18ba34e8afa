// `morvik brain adopt` on a repository of 50,000 committed files that uses Claude Code and Cursor,
// against `git ls-files` of the same repository in the same run: the preview should stay within 5
// times the listing (preview_ratio), and an apply that finds nothing to write within 1.2 times the
// preview (noop_ratio). Counters: the three medians and the two ratios.
#include <benchmark/benchmark.h>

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
using morvik::bench::time_of;

void BM_AdoptOnFiftyThousandFiles(benchmark::State& state) {
  morvik::testing::TempDir dir;
  const fs::path repo = dir / "repo";
  morvik::testing::make_repository(repo);
  morvik::testing::sh_ok(
      "for d in $(seq 1 250); do mkdir -p src/m$d; for f in $(seq 1 200); do : > src/m$d/f$f.ts; done; done; "
      "printf '# Rules\\n' > CLAUDE.md; mkdir -p .cursor/rules; git add -A; git commit -qm files",
      repo);
  run_quietly({morvik_program().string(), "brain", "init"}, repo);
  const std::vector<std::string> git{"git", "ls-files"};
  const std::vector<std::string> preview{morvik_program().string(), "brain", "adopt"};
  const std::vector<std::string> apply{morvik_program().string(), "brain", "adopt", "--apply"};
  run_quietly(git, repo);
  run_quietly(preview, repo);

  std::vector<double> git_ms, preview_ms, noop_ms;
  bool applied = false;
  for (auto _ : state) {
    git_ms.push_back(time_of(git, repo).wall_ms);
    if (!applied) {
      const double before = time_of(preview, repo).wall_ms;
      preview_ms.push_back(before);
      run_quietly(apply, repo);
      applied = true;
    } else {
      noop_ms.push_back(time_of(apply, repo).wall_ms);
    }
    // The preview of an adopted repository is what an apply with nothing to write is held to.
    const double p = time_of(preview, repo).wall_ms;
    preview_ms.push_back(p);
    state.SetIterationTime(p / 1000.0);
  }
  state.counters["git_ms"] = median(git_ms);
  state.counters["preview_ms"] = median(preview_ms);
  state.counters["noop_apply_ms"] = median(noop_ms);
  state.counters["preview_ratio"] = median(preview_ms) / median(git_ms);
  state.counters["noop_ratio"] = median(noop_ms) / median(preview_ms);
}
BENCHMARK(BM_AdoptOnFiftyThousandFiles)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
