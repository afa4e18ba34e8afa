// The projects answer and the recent-projects list.
//
// - ProjectsListBesideGitFloor: `projects_list` over 50 real git repositories (two git runs each:
//   the top folder and the branch from one, the remotes from the other; on the 16 worker threads it
//   shares them among), in turns with the floor of asking git each question on its own: 100 bare
//   `git --version` runs (two a repository, as many as the command makes) shared among 16 worker
//   threads the same way, which is what starting that many processes costs before git does any
//   work; a command that starts more git runs shows as slower than it. Another baseline:
//   ProjectsListOneAfterAnother, the same states worked out one repository after another.
// - ProjectsListCommand/1: the `projects_list` command over 10 real git repositories as a page
//   calls it: through the in-memory window, the dispatcher and the command table, with the answer
//   written as the page receives it. ProjectsListCommand/0: the same over 10 folders that are not
//   there, so that no git runs and the command surface is most of the cost. Baselines:
//   ProjectsListTen/1 and /0, the same states worked out without the command surface around them.
// - ProjectsAnswerWrite: the answer of those 10 real repositories written as the page receives it.
// - ProjectsRecent: `projects_recent` over 5,000 events in memory and 100 repositories in 20
//   projects; the baseline only copies the events out of the log, which the command does too.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/tools/turns.hpp"
#include "common/json/read.hpp"
#include "ide/app/headless.hpp"
#include "ide/git/git.hpp"
#include "ide/projects/project_commands.hpp"
#include "ide/projects/projects_context.hpp"
#include "testsupport/testsupport.hpp"

namespace {

namespace fs = std::filesystem;
using namespace morvik::ide;
namespace json = morvik::json;
namespace testing = morvik::testing;
namespace bench = morvik::bench;

struct Setup {
  testing::TempDir dir;
  ProjectsContext ctx;
  std::size_t repositories = 0;

  Setup(int projects, int repositories_each, bool real_repositories)
      : repositories(static_cast<std::size_t>(projects * repositories_each)) {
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

void ProjectsListBesideGitFloor(benchmark::State& state) {
  Setup& setup = fifty_repositories();
  const fs::path folder = setup.dir.path();
  const bench::Turn ours{.run = [&] { benchmark::DoNotOptimize(projects_list(setup.ctx)); }};
  const bench::Turn floor{.run = [&] {
    // The git runs the command needs: where the repository is, and its remotes.
    const std::size_t runs = 2 * setup.repositories;
    std::atomic<std::size_t> next{0};
    std::vector<std::jthread> threads;
    for (int w = 0; w < 16; ++w) {
      threads.emplace_back([&] {
        while (next.fetch_add(1) < runs) benchmark::DoNotOptimize(run_git(folder, {"--version"}));
      });
    }
  }};
  bench::take_turns(state, ours, floor);
}
BENCHMARK(ProjectsListBesideGitFloor)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(100);

// One project of 10 repositories, half of them with a remote (or, without `real`, folders that are
// not there, so no git runs), and the program started over it.
struct TenRepositories {
  Setup setup;
  std::unique_ptr<HeadlessIde> ide;

  explicit TenRepositories(bool real) : setup(1, 10, real) {
    const fs::path data = setup.dir / "data";
    std::string projects = "{\"projects\":[{\"name\":\"project 0\",\"repositories\":[";
    for (int r = 0; r < 10; ++r) {
      projects += std::string(r ? "," : "") + "{\"path\":\"" +
                  (setup.dir / "p0" / ("repo" + std::to_string(r))).string() + "\",\"name\":\"repo" +
                  std::to_string(r) + "\"}";
    }
    testing::write_file(data / "projects.json", projects + "]}]}");
    SetupEnvironment environment;
    environment.env = [data, worktrees = setup.dir / "worktrees",
                       home = setup.dir / "home"](const char* name) -> std::optional<std::string> {
      const std::string_view key(name);
      if (key == "MORVIK_IDE_CONFIG") return data.string();
      if (key == "MORVIK_IDE_WORKTREES") return worktrees.string();
      if (key == "HOME") return home.string();
      return std::nullopt;
    };
    environment.install_crash_note = false;
    ide = std::move(HeadlessIde::start(environment).value());
  }
};

TenRepositories& ten_repositories(bool real) {
  static TenRepositories* real_ones = new TenRepositories(true);
  static TenRepositories* absent_ones = new TenRepositories(false);
  return real ? *real_ones : *absent_ones;
}

void ProjectsListCommand(benchmark::State& state) {
  TenRepositories& ten = ten_repositories(state.range(0) != 0);
  for (auto _ : state) {
    auto answer = ten.ide->call("projects_list");
    if (!answer.ok) state.SkipWithError(answer.text.c_str());
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(ProjectsListCommand)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();

void ProjectsListTen(benchmark::State& state) {
  TenRepositories& ten = ten_repositories(state.range(0) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(projects_list(ten.setup.ctx));
}
BENCHMARK(ProjectsListTen)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();

void ProjectsAnswerWrite(benchmark::State& state) {
  const ProjectsAnswer answer = projects_list(ten_repositories(true).setup.ctx);
  for (auto _ : state) benchmark::DoNotOptimize(json::write_text(answer));
}
BENCHMARK(ProjectsAnswerWrite)->Unit(benchmark::kMicrosecond);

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
