// Checkpoints and changed paths on a repository of 10,000 files with 10 of them changed, beside
// `git status` of the same repository in the same run. A checkpoint whose temporary index starts
// from a copy of the repository's own should take at most 4 times git status and be at least 2.5
// times faster than one started from HEAD's tree; changed paths at most 4 times git status.
// Counters: the medians of alternating runs and their ratios.
#include "ide/landing/checkpoints.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/tools/quiet_run.hpp"
#include "ide/events/event_log.hpp"
#include "ide/git/changed_paths.hpp"
#include "ide/landing/landing_context.hpp"
#include "ide/projects/projects_store.hpp"
#include "testsupport/testsupport.hpp"

namespace {
namespace fs = std::filesystem;
using morvik::bench::median;
using morvik::bench::time_of;
using namespace morvik::ide;

// 10,000 small files in 100 folders, committed, then 10 of them edited.
void ten_thousand_file_repository(const fs::path& repo) {
  for (int n = 0; n < 10'000; ++n)
    morvik::testing::write_file(repo / ("dir-" + std::to_string(n % 100)) / ("file-" + std::to_string(n) + ".txt"),
                                "line of file " + std::to_string(n) + "\n");
  morvik::testing::sh_ok("git init -q . && git add -A && git -c user.name=b -c user.email=b@b commit -qm all", repo);
  morvik::testing::sh_ok("git status --porcelain >/dev/null", repo);  // the index knows every file's times
  for (int n = 0; n < 10; ++n)
    morvik::testing::write_file(repo / ("dir-" + std::to_string(n)) / ("file-" + std::to_string(n) + ".txt"),
                                "changed\n");
}

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_CheckpointAndChangedPathsOnTenThousandFiles(benchmark::State& state) {
  morvik::testing::isolate_git();
  morvik::testing::TempDir dir;
  const fs::path repo = dir / "repo";
  fs::create_directories(repo);
  ten_thousand_file_repository(repo);
  LandingContext landing;
  landing.data_folder = dir / "data";
  landing.events = std::make_shared<EventLog>(dir / "data" / "events.jsonl");
  landing.checkpoints = std::make_shared<CheckpointsStore>(dir / "data" / "checkpoints.json");
  landing.projects = std::make_shared<ProjectsStore>(
      dir / "data" / "projects.json",
      std::vector<Project>{Project{.name = "Big", .repositories = {{.path = repo.string(), .name = "big"}}}});

  const std::vector<std::string> status{"git", "status", "--porcelain"};
  std::vector<double> git_ms, checkpoint_ms, seeded_ms, unseeded_ms, changed_ms;
  for (auto _ : state) {
    git_ms.push_back(time_of(status, repo).wall_ms);
    auto start = std::chrono::steady_clock::now();
    if (!create_checkpoint(landing, "Big", "Bench", true)) state.SkipWithError("the checkpoint failed");
    checkpoint_ms.push_back(ms_since(start));
    start = std::chrono::steady_clock::now();
    if (!snapshot_worktree_commit(repo, "seeded", Seed::from_index)) state.SkipWithError("the snapshot failed");
    seeded_ms.push_back(ms_since(start));
    start = std::chrono::steady_clock::now();
    if (!snapshot_worktree_commit(repo, "unseeded", Seed::from_head)) state.SkipWithError("the snapshot failed");
    unseeded_ms.push_back(ms_since(start));
    start = std::chrono::steady_clock::now();
    if (!changed_paths_vs_head(repo)) state.SkipWithError("changed paths failed");
    changed_ms.push_back(ms_since(start));
    state.SetIterationTime(checkpoint_ms.back() / 1000.0);
  }
  state.counters["git_status_ms"] = median(git_ms);
  state.counters["checkpoint_ms"] = median(checkpoint_ms);
  state.counters["checkpoint_ratio"] = median(checkpoint_ms) / median(git_ms);
  state.counters["seeded_snapshot_ms"] = median(seeded_ms);
  state.counters["unseeded_snapshot_ms"] = median(unseeded_ms);
  state.counters["unseeded_over_seeded"] = median(unseeded_ms) / median(seeded_ms);
  state.counters["changed_paths_ms"] = median(changed_ms);
  state.counters["changed_paths_ratio"] = median(changed_ms) / median(git_ms);
}
BENCHMARK(BM_CheckpointAndChangedPathsOnTenThousandFiles)
    ->UseManualTime()
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
