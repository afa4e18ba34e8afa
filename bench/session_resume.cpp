// Resuming 20 ended helpers at once, as after the program starts again: each in its own worktree
// folder with a saved Claude Code conversation, started again through the general resume until its
// record is registered and its program runs. The baseline in the same run starts the same program
// 20 times in a pseudo-terminal by itself, so the difference is the program's own time beyond the
// children's spawns.

#include "ide/sessions/session_resume.hpp"

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "ide/app/main_state.hpp"
#include "ide/sessions/agent_command.hpp"
#include "ide/sessions/sessions_context.hpp"
#include "ide/state/events.hpp"
#include "ide/terminal/terminal_end.hpp"
#include "platform/pty.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace fs = std::filesystem;

constexpr int k_sessions = 20;

// Waits for input like an agent at its box.
fs::path agent_program(const fs::path& folder) {
  const fs::path program = folder / "bin" / "claude";
  morvik::testing::write_file(program, "#!/bin/sh\nprintf 'ready> '\nexec cat\n");
  fs::permissions(program, fs::perms::owner_all);
  return program;
}

struct Place {
  morvik::testing::TempDir dir;
  fs::path program = agent_program(dir.path());
  Place() {
    ::setenv("HOME", (dir / "home").c_str(), 1);
    ::setenv("PATH", ((dir / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
    for (int i = 0; i < k_sessions; ++i) {
      const fs::path folder = dir / "worktrees" / ("claude-" + std::to_string(i));
      fs::create_directories(folder);
      morvik::testing::write_file(claude_projects_folder(folder, dir / "home" / ".claude") / "c.jsonl", "{}\n");
    }
  }
};

void BM_ResumeTwentyEndedSessions(benchmark::State& state) {
  Place place;
  for (auto _ : state) {
    state.PauseTiming();
    auto main = std::make_shared<MainState>(MainState::Basics{place.dir / "data", place.dir / "worktrees",
                                                              "20250307-091502-1", std::make_shared<Emitter>()});
    main->events = std::make_shared<EventLog>(place.dir / "data" / "events.jsonl");
    main->self.set(main);
    for (int i = 0; i < k_sessions; ++i) {
      Session s;
      s.id = "ended-" + std::to_string(i);
      s.role = SessionRole::agent;
      s.agent = AgentKind::claude;
      s.label = "Claude Code \u00b7 shop";
      s.cwd = (place.dir / "worktrees" / ("claude-" + std::to_string(i))).string();
      s.repo_path = s.cwd;
      s.branch = "morvik/claude-" + std::to_string(i);
      s.worktree = true;
      s.live = false;
      main->sessions->lock_anyway()->push_back(s);
    }
    state.ResumeTiming();
    for (int i = 0; i < k_sessions; ++i) {
      auto resumed =
          resume_agent_session(*main->sessions_context, "ended-" + std::to_string(i), 120, 30, std::nullopt, {});
      if (!resumed) {
        state.SkipWithError(resumed.error().c_str());
        return;
      }
    }
    state.PauseTiming();
    for (const Session& s : sessions_snapshot(*main->sessions)) (void)stop_session_terminal(*main->terminals, s.id);
    // Every end is noted and every terminal gone before the next round is timed.
    for (const Session& s : sessions_snapshot(*main->sessions))
      while (find_session(*main->sessions, s.id)->live) std::this_thread::yield();
    while (!main->terminals->terminals.lock_anyway()->empty()) std::this_thread::yield();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ResumeTwentyEndedSessions)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_BaselineTwentyBareStarts(benchmark::State& state) {
  Place place;
  for (auto _ : state) {
    std::vector<platform::PtySpawn> spawned;
    for (int i = 0; i < k_sessions; ++i) {
      auto one =
          platform::spawn_in_pty(platform::PtyCommand{place.program.string(), {}, place.dir.path(), {}}, {30, 120});
      if (!one) {
        state.SkipWithError(one.error().c_str());
        return;
      }
      spawned.push_back(std::move(*one));
    }
    state.PauseTiming();
    for (auto& one : spawned) {
      one.child->signal(SIGKILL);
      (void)one.child->wait();
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BaselineTwentyBareStarts)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
}  // namespace morvik::ide

BENCHMARK_MAIN();
