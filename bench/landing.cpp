// The landing plan of a project with ten agents' sessions, each with a commit and an uncommitted
// file in its own worktree, beside one bare `git rev-parse` in the same run; and the landing's git
// runner (deadline, no prompts) beside the same git call started bare. The plan should take under
// a second; the runner's own cost at most 5 ms per git call.
// Counters: medians of alternating runs, the plan's ratio to one bare git call, and the runner's
// overhead in milliseconds.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/tools/quiet_run.hpp"
#include "ide/git/changed_paths.hpp"
#include "ide/git/git.hpp"
#include "ide/landing/landing_context.hpp"
#include "ide/landing/landing_plan.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/sessions/session_registry.hpp"
#include "testsupport/testsupport.hpp"

namespace {
namespace fs = std::filesystem;
using morvik::bench::median;
using morvik::bench::time_of;
using namespace morvik::ide;

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_LandingPlanOfTenSessions(benchmark::State& state) {
  morvik::testing::isolate_git();
  morvik::testing::TempDir dir;
  const fs::path repo = dir / "shop";
  morvik::testing::make_repository(repo);
  LandingContext landing;
  landing.data_folder = dir / "data";
  landing.projects = std::make_shared<ProjectsStore>(
      dir / "data" / "projects.json",
      std::vector<Project>{Project{.name = "Shop", .repositories = {{.path = repo.string(), .name = "shop"}}}});
  for (int n = 1; n <= 10; ++n) {
    const std::string id = "s" + std::to_string(n);
    const fs::path worktree = dir / "wt" / id;
    morvik::testing::sh_ok("git worktree add -q -b morvik/" + id + " " + worktree.string(), repo);
    morvik::testing::write_file(worktree / (id + ".txt"), "work\n");
    morvik::testing::sh_ok("git add -A && git commit -qm work", worktree);
    morvik::testing::write_file(worktree / "left.txt", "uncommitted\n");
    Session s;
    s.id = id;
    s.repo_path = repo.string();
    s.label = "Helper " + id;
    s.cwd = worktree.string();
    s.worktree = true;
    s.live = false;
    (void)register_session(*landing.sessions, s);
  }

  const std::vector<std::string> bare{"git", "rev-parse", "HEAD"};
  std::vector<double> bare_ms, runner_ms, plan_ms;
  for (auto _ : state) {
    bare_ms.push_back(time_of(bare, repo).wall_ms);
    auto start = std::chrono::steady_clock::now();
    if (!run_git_env(repo, {"rev-parse", "HEAD"}, {}, k_landing_git_limit)) state.SkipWithError("git failed");
    runner_ms.push_back(ms_since(start));
    start = std::chrono::steady_clock::now();
    auto plan = plan_project_landing(landing, "Shop");
    if (!plan || plan->entries.size() != 10) state.SkipWithError("the plan did not list the ten sessions");
    plan_ms.push_back(ms_since(start));
    state.SetIterationTime(plan_ms.back() / 1000.0);
  }
  state.counters["bare_git_ms"] = median(bare_ms);
  state.counters["runner_git_ms"] = median(runner_ms);
  state.counters["runner_overhead_ms"] = median(runner_ms) - median(bare_ms);
  state.counters["plan_ms"] = median(plan_ms);
  state.counters["plan_ratio"] = median(plan_ms) / median(bare_ms);
}
BENCHMARK(BM_LandingPlanOfTenSessions)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
