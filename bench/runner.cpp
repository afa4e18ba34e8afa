// The child-process runner's own cost per run of `git --version`: through `spawn_child_captured`
// (pipes, pidfd wait, deadline) and through `run_git_timed`, against a bare posix_spawnp + waitpid
// of the same command (and, to show the fixed cost alone, the same for `true`, which does nothing).
// The runs are interleaved within each iteration so that they share whatever
// else the machine is doing; the counters give the mean wall time of each and the ratios.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "ide/git/git.hpp"
#include "platform/child_runner.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool bare_spawn_and_wait(const morvik::platform::Command& command) {
  static posix_spawn_file_actions_t* actions = [] {
    auto* a = new posix_spawn_file_actions_t;
    posix_spawn_file_actions_init(a);
    posix_spawn_file_actions_addopen(a, 1, "/dev/null", O_WRONLY, 0);
    return a;
  }();
  std::vector<char*> argv{const_cast<char*>(command.program.c_str())};
  for (const auto& arg : command.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, command.program.c_str(), actions, nullptr, argv.data(), environ) != 0) return false;
  int status;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

template <class F>
double micros(F&& run, bool& ok) {
  const auto start = Clock::now();
  ok = ok && run();
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

void BM_GitVersion(benchmark::State& state) {
  morvik::platform::Command command;
  command.program = "git";
  command.args = {"--version"};
  const auto folder = std::filesystem::temp_directory_path();
  double bare = 0, captured = 0, timed = 0;
  bool ok = true;
  for (auto _ : state) {
    bare += micros([&] { return bare_spawn_and_wait(command); }, ok);
    captured += micros(
        [&] {
          auto run = morvik::platform::spawn_child_captured(command, 10s);
          return run && run->status == 0;
        },
        ok);
    timed += micros([&] { return morvik::ide::run_git_timed(folder, {"--version"}, 10s).has_value(); }, ok);
    if (!ok) {
      state.SkipWithError("git --version failed");
      break;
    }
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["bare_us"] = bare / n;
  state.counters["captured_us"] = captured / n;
  state.counters["git_timed_us"] = timed / n;
  state.counters["captured_x"] = captured / bare;
  state.counters["git_timed_x"] = timed / bare;
}
BENCHMARK(BM_GitVersion)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_True(benchmark::State& state) {
  morvik::platform::Command command;
  command.program = "true";
  double bare = 0, captured = 0;
  bool ok = true;
  for (auto _ : state) {
    bare += micros([&] { return bare_spawn_and_wait(command); }, ok);
    captured += micros(
        [&] {
          auto run = morvik::platform::spawn_child_captured(command, 10s);
          return run && run->status == 0;
        },
        ok);
    if (!ok) {
      state.SkipWithError("true failed");
      break;
    }
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["bare_us"] = bare / n;
  state.counters["captured_us"] = captured / n;
  state.counters["captured_x"] = captured / bare;
}
BENCHMARK(BM_True)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace

BENCHMARK_MAIN();
