// The projects answer and the recent-projects list.
//
// - ProjectsList/50: `projects_list` over 50 real git repositories (three git runs each, on worker
//   threads). Two baselines: the same states worked out one repository after another, and the
//   floor of the machine: 150 bare `git --version` runs on as many worker threads, which is what
//   starting that many processes costs before git does any work.
// - ProjectsRecent: `projects_recent` over 5,000 events in memory and 100 repositories in 20
//   projects; the baseline only copies the events out of the log, which the command does too.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ide/git/git.hpp"
#include "ide/projects/project_commands.hpp"
#include "ide/projects/projects_context.hpp"
#include "testsupport/testsupport.hpp"

namespace {

namespace fs = std::filesystem;
using namespace morvik::ide;
namespace testing = morvik::testing;

struct Setup {
  testing::TempDir dir;
  ProjectsContext ctx;

  Setup(int projects, int repositories_each, bool real_repositories) {
    std::vector<Project> list;
    for (int p = 0; p < projects; ++p) {
      Project project{.name = "project " + std::to_string(p)};
      for (int r = 0; r < repositories_each; ++r) {
        const fs::path folder = dir / ("p" + std::to_string(p)) / ("repo" + std::to_string(r));
        if (real_repositories) {
          testing::make_repository(folder);
          if (r % 2 == 0) testing::sh_ok("git remote add origin https://github.com/acme/x", folder);
        }
        project.repositories.push_back({.path = folder.string(), .name = "repo" + std::to_string(r)});
      }
      list.push_back(std::move(project));
    }
    ctx.store = std::make_shared<ProjectsStore>(dir / "projects.json", list);
    ctx.data_folder = dir.path();
    ctx.events = std::make_shared<EventLog>(dir / "events.jsonl");
  }
};

Setup& fifty_repositories() {
  static Setup setup(5, 10, true);
  return setup;
}

void ProjectsList(benchmark::State& state) {
  Setup& setup = fifty_repositories();
  for (auto _ : state) benchmark::DoNotOptimize(projects_list(setup.ctx));
}
BENCHMARK(ProjectsList)->Unit(benchmark::kMillisecond)->UseRealTime();

void ProjectsListOneAfterAnother(benchmark::State& state) {
  Setup& setup = fifty_repositories();
  for (auto _ : state) {
    std::vector<RepositoryState> states;
    const auto projects = setup.ctx.store->projects_snapshot();
    for (const Project& p : *projects) {
      for (const Repository& r : p.repositories) states.push_back(repository_state(r));
    }
    benchmark::DoNotOptimize(states);
  }
}
BENCHMARK(ProjectsListOneAfterAnother)->Unit(benchmark::kMillisecond)->UseRealTime();

void GitStartFloor(benchmark::State& state) {
  Setup& setup = fifty_repositories();
  const fs::path folder = setup.dir.path();
  constexpr std::size_t k_runs = 150;
  for (auto _ : state) {
    std::atomic<std::size_t> next{0};
    std::vector<std::jthread> threads;
    for (int w = 0; w < 16; ++w) {
      threads.emplace_back([&] {
        while (next.fetch_add(1) < k_runs) benchmark::DoNotOptimize(run_git(folder, {"--version"}));
      });
    }
  }
}
BENCHMARK(GitStartFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

Setup& recent_setup() {
  static Setup* setup = [] {
    auto* s = new Setup(20, 5, false);
    std::vector<Event> events;
    for (int i = 0; i < 5000; ++i) {
      Event e{.at = static_cast<std::uint64_t>(1'700'000'000 + i),
              .kind = "noted",
              .summary = "event " + std::to_string(i)};
      const int p = i % 23;  // some name no project
      if (i % 3 == 0)
        e.project = "project " + std::to_string(p);
      else
        e.repository = (s->dir / ("p" + std::to_string(p)) / ("repo" + std::to_string(i % 5)) / "").string();
      events.push_back(std::move(e));
    }
    s->ctx.events->remember(std::move(events));
    return s;
  }();
  return *setup;
}

void ProjectsRecent(benchmark::State& state) {
  Setup& setup = recent_setup();
  for (auto _ : state) benchmark::DoNotOptimize(projects_recent(setup.ctx));
}
BENCHMARK(ProjectsRecent)->Unit(benchmark::kMillisecond);

void ProjectsRecentEventCopyOnly(benchmark::State& state) {
  Setup& setup = recent_setup();
  for (auto _ : state) benchmark::DoNotOptimize(events_since(*setup.ctx.events, 0));
}
BENCHMARK(ProjectsRecentEventCopyOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
