// Launching an agent session until it is registered and its first output has reached a listener,
// with a stand-in agent program that prints at once. The baseline in the same run starts the same
// program in a pseudo-terminal by itself and reads until its first output, so the ratio is what the
// launch adds (ids, arguments, environment, registries, threads, the event log) to the bare start.

#include "ide/sessions/session_launch.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <thread>

#include "ide/app/main_state.hpp"
#include "ide/sessions/sessions_context.hpp"
#include "ide/state/events.hpp"
#include "ide/terminal/terminal_end.hpp"
#include "platform/pty.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace fs = std::filesystem;

// Prints its prompt at once, then waits for input like an agent at its box.
fs::path agent_program(const fs::path& folder) {
  const fs::path program = folder / "claude";
  morvik::testing::write_file(program, "#!/bin/sh\nprintf 'ready> '\nexec cat\n");
  fs::permissions(program, fs::perms::owner_all);
  return program;
}

class FirstOutput {
 public:
  TerminalChannel channel() {
    return [this](const std::string&) -> std::expected<void, std::string> {
      std::lock_guard lock(mutex_);
      seen_ = true;
      changed_.notify_all();
      return {};
    };
  }
  void wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return seen_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool seen_ = false;
};

void BM_LaunchUntilFirstOutput(benchmark::State& state) {
  morvik::testing::TempDir dir;
  const fs::path program = agent_program(dir.path());
  fs::create_directories(dir / "work");
  auto main = std::make_shared<MainState>(
      MainState::Basics{dir / "data", dir / "worktrees", "20250307-091502-1", std::make_shared<Emitter>()});
  main->events = std::make_shared<EventLog>(dir / "data" / "events.jsonl");
  main->self.set(main);
  for (auto _ : state) {
    FirstOutput first;
    LaunchRequest request;
    request.record.role = SessionRole::agent;
    request.record.agent = AgentKind::claude;
    request.record.label = "Claude Code \u00b7 work";
    request.record.repo_path = (dir / "work").string();
    request.record.cwd = request.record.repo_path;
    request.command = AgentCommand{program, {}};
    request.cols = 120;
    request.rows = 30;
    request.channel = first.channel();
    auto launched = launch_session(*main->sessions_context, std::move(request));
    if (!launched) {
      state.SkipWithError(launched.error().c_str());
      return;
    }
    first.wait();
    state.PauseTiming();
    (void)stop_session_terminal(*main->terminals, launched->id);
    while (find_session(*main->sessions, launched->id)->live) std::this_thread::yield();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LaunchUntilFirstOutput)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_BaselineBareStartUntilFirstOutput(benchmark::State& state) {
  morvik::testing::TempDir dir;
  const fs::path program = agent_program(dir.path());
  for (auto _ : state) {
    auto spawned = platform::spawn_in_pty(platform::PtyCommand{program.string(), {}, dir.path(), {}}, {30, 120});
    if (!spawned) {
      state.SkipWithError(spawned.error().c_str());
      return;
    }
    std::array<char, 256> buffer;
    auto reader = spawned->master->reader();
    (void)reader.read(buffer);
    state.PauseTiming();
    spawned->child->signal(SIGKILL);
    (void)spawned->child->wait();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BaselineBareStartUntilFirstOutput)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
}  // namespace morvik::ide

BENCHMARK_MAIN();
