// Reading a typed source as the person types it, with 200 repositories in the clone folder.
//
// - SourceReadAsTyped: `read_source` on each prefix of a folder path in turn, one prefix per
//   iteration, ending on a repository in the clone folder: the cost of one keystroke on average.
// - SourceReadWholeFolder: the last keystroke alone, the worst of them: a real repository, examined.
// - Baselines in the same run: `read_arrival` of that repository (the examination the reading
//   wraps) and one bare `git --version` (the floor of starting any git).
// - SourceReadAddress: owner/name, which asks git about every repository already here (200 clones
//   and the project's own), as a reading of an address must; shown for comparison.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ide/git/git.hpp"
#include "ide/projects/examine.hpp"
#include "ide/projects/project_edits.hpp"
#include "ide/sources/source_read.hpp"
#include "testsupport/testsupport.hpp"

namespace {

namespace fs = std::filesystem;
using namespace morvik::ide;
namespace testing = morvik::testing;

struct Setup {
  testing::TempDir dir;
  fs::path clones = dir / "clones";
  ProjectsContext ctx;
  std::string typed;
  std::vector<std::string> prefixes;

  Setup() {
    testing::isolate_git();
    fs::create_directories(clones);
    testing::sh_ok(
        "for i in $(seq 1 200); do git init -q -b main repo-$i && "
        "git -C repo-$i remote add origin https://github.com/acme/repo-$i; done",
        clones);
    testing::make_repository(clones / "repo-137");
    testing::write_file(dir / "data" / "places.json", "{\"cloneInto\": \"" + clones.string() + "\"}");
    ctx.store = std::make_shared<ProjectsStore>(dir / "data" / "projects.json", std::vector<Project>{});
    ctx.data_folder = dir / "data";
    ctx.worktree_folder = dir / "worktrees";
    (void)add_project_to_list(ctx, "Shop");
    typed = (clones / "repo-137").string();
    for (std::size_t n = 1; n <= typed.size(); ++n) prefixes.push_back(typed.substr(0, n));
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

void SourceReadAsTyped(benchmark::State& state) {
  Setup& s = setup();
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(read_source(s.ctx, "Shop", s.prefixes[next]));
    next = (next + 1) % s.prefixes.size();
  }
  state.counters["keystrokes"] = static_cast<double>(s.prefixes.size());
}
BENCHMARK(SourceReadAsTyped)->Unit(benchmark::kMillisecond)->UseRealTime();

void SourceReadWholeFolder(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) benchmark::DoNotOptimize(read_source(s.ctx, "Shop", s.typed));
}
BENCHMARK(SourceReadWholeFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

void ReadArrivalBaseline(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) benchmark::DoNotOptimize(read_arrival(fs::path(s.typed), s.ctx.worktree_folder));
}
BENCHMARK(ReadArrivalBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

void GitStartFloor(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) benchmark::DoNotOptimize(run_git(s.dir.path(), {"--version"}));
}
BENCHMARK(GitStartFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

void SourceReadAddress(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) benchmark::DoNotOptimize(read_source(s.ctx, "Shop", "acme/unknown"));
}
BENCHMARK(SourceReadAddress)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
