// `morvik brain adopt` on a repository of 50,000 committed files that uses Claude Code and Cursor,
// against `git ls-files` of the same repository in the same run: the preview should stay within 5
// times the listing (preview_ratio), and an apply that finds nothing to write within 1.2 times the
// preview (noop_ratio). Counters: the three medians and the two ratios. And the wiring of the fifteen
// brain:* keys on a planted kit whose engines import a chain of 40 shared modules, against reading
// once every file those keys reach: wiring_ratio should stay under 3.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/tools/quiet_run.hpp"
#include "common/fs/read_file.hpp"
#include "engine/core/setup/script_wiring.hpp"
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

void BM_ScriptWiringOnAPlantedKit(benchmark::State& state) {
  morvik::testing::TempDir dir;
  const fs::path repo = dir / "repo";
  morvik::testing::make_repository(repo);
  morvik::testing::write_file(repo / "package.json", "{\"name\": \"shop\"}\n");
  run_quietly({morvik_program().string(), "brain", "init"}, repo);
  const fs::path brain = repo / "tools" / "brain";
  std::vector<fs::path> reached;
  for (int i = 0; i < 40; ++i) {
    const std::string next =
        i + 1 < 40 ? "import { v" + std::to_string(i + 1) + " } from './lib" + std::to_string(i + 1) + ".mjs';\n"
                   : std::string();
    morvik::testing::write_file(brain / ("lib" + std::to_string(i) + ".mjs"),
                                "/* import './commented-out.mjs'; */\n" + next + "export const v" + std::to_string(i) +
                                    " = " + std::to_string(i) + ";\n" + std::string(2000, ' ') + "\n");
    reached.push_back(brain / ("lib" + std::to_string(i) + ".mjs"));
  }
  for (const auto& entry : morvik::engine::wiring_catalogue()) {
    const fs::path engine = brain / std::string(entry.probe);
    morvik::testing::write_file(engine, "import { v0 } from './lib0.mjs';\nconsole.log(v0);\n");
    reached.push_back(engine);
  }
  const auto report = morvik::engine::read_script_wiring(repo);
  for (const auto& row : report.capabilities)
    if (!row.verified) state.SkipWithError((row.key + " is " + row.state + ": " + row.detail).c_str());

  std::vector<double> wiring_ms, read_ms;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    std::size_t bytes = 0;
    for (const fs::path& file : reached) bytes += morvik::fs::read_file(file, 1 << 22).value_or("").size();
    auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(bytes);
    benchmark::DoNotOptimize(morvik::engine::read_script_wiring(repo));
    auto t2 = std::chrono::steady_clock::now();
    read_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    wiring_ms.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    state.SetIterationTime(wiring_ms.back() / 1000.0);
  }
  state.counters["wiring_ms"] = median(wiring_ms);
  state.counters["read_once_ms"] = median(read_ms);
  state.counters["wiring_ratio"] = median(wiring_ms) / median(read_ms);
}
BENCHMARK(BM_ScriptWiringOnAPlantedKit)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
