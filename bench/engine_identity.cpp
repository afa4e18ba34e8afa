// `morvik engine identity --json` end to end on a small repository, against `git rev-parse HEAD` in
// the same run: the engine's start-up plus one hash of its own file should cost at most three git
// calls. Counters: morvik_ms and git_ms (medians of alternating runs) and their ratio.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "testsupport/testsupport.hpp"

extern char** environ;

namespace {
namespace fs = std::filesystem;

fs::path morvik_program() {
  if (const char* dir = std::getenv("MORVIK_BUILD_DIR"); dir != nullptr && *dir != '\0') {
    return fs::path(dir) / "engine" / "morvik";
  }
  // bench_engine_identity lives in <build>/bench/.
  return morvik::platform::current_executable().value().parent_path().parent_path() / "engine" / "morvik";
}

// Runs `argv` in `cwd` with every stream on /dev/null and waits for it; throws unless it exits 0.
void run_quietly(const std::vector<std::string>& args, const fs::path& cwd) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("could not start " + args[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(args[0] + " failed");
}

double milliseconds_of(const std::vector<std::string>& args, const fs::path& cwd) {
  const auto start = std::chrono::steady_clock::now();
  run_quietly(args, cwd);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

void BM_EngineIdentityAgainstGit(benchmark::State& state) {
  morvik::testing::TempDir dir;
  const fs::path repo = dir / "repo";
  morvik::testing::make_repository(repo);
  const std::vector<std::string> morvik{morvik_program().string(), "engine", "identity", "--json"};
  const std::vector<std::string> git{"git", "rev-parse", "HEAD"};
  run_quietly(morvik, repo);  // warm the page cache for both programs
  run_quietly(git, repo);

  std::vector<double> morvik_ms, git_ms;
  for (auto _ : state) {
    // Alternate, so both see the same machine load.
    git_ms.push_back(milliseconds_of(git, repo));
    const double m = milliseconds_of(morvik, repo);
    morvik_ms.push_back(m);
    state.SetIterationTime(m / 1000.0);
  }
  state.counters["morvik_ms"] = median(morvik_ms);
  state.counters["git_ms"] = median(git_ms);
  state.counters["ratio"] = median(morvik_ms) / median(git_ms);
}
BENCHMARK(BM_EngineIdentityAgainstGit)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
