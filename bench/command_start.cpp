// The desktop's first command right after its start, with 50 repositories listed in 5 projects
// beside the same start with none, the two in turns in the same run. Each repository is a real git
// repository with a linked worktree, as people's are once agents have worked in them; five of those
// worktrees are agents' left behind in the program's worktree folder, which the start gives back as
// ended sessions.
//
// - BoardListAfterStart: from the start of the program (`HeadlessIde::start`) to the answer of
//   `board_list`, a command that does not read the session list. Goal: at most 1.5× the start with
//   no repositories.
// - SessionsListAfterStart: the same to the answer of `sessions_list`, which waits for the sessions
//   left behind to be back, so it carries the scan of the program's worktree folder (and of each
//   repository's worktree records where that folder cannot tell everything).
// Between turns the program is ended as it ends, its work on threads of its own finished.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/tools/turns.hpp"
#include "ide/app/headless_test_support.hpp"
#include "platform/process.hpp"
#include "platform/process_table.hpp"
#include "testsupport/testsupport.hpp"

namespace {

namespace fs = std::filesystem;
using namespace morvik::ide;
namespace testing = morvik::testing;
namespace bench = morvik::bench;

constexpr int k_projects = 5;
constexpr int k_repositories_each = 10;

// A data folder, a worktree folder and a home, with `repositories` listed in its projects.
struct Data {
  testing::TempDir dir;
  fs::path data = dir / "data";
  fs::path worktrees = dir / "worktrees";

  explicit Data(bool repositories) {
    testing::isolate_git();
    std::string projects = "{\"projects\":[";
    for (int p = 0; p < k_projects; ++p) {
      projects += std::string(p ? "," : "") + "{\"name\":\"project " + std::to_string(p) + "\",\"repositories\":[";
      for (int r = 0; repositories && r < k_repositories_each; ++r) {
        const std::string name = "repo" + std::to_string(p) + "-" + std::to_string(r);
        const fs::path folder = dir / "src" / name;
        testing::make_repository(folder);
        // Every repository has a worktree of its own; one in ten is an agent's left behind.
        const fs::path worktree = r == 0 ? worktrees / (name + "-0001") / "codex-1" : dir / "src" / (name + "-side");
        const std::string branch = r == 0 ? "morvik/codex-1" : "side";
        testing::sh_ok("git worktree add -q -b " + branch + " '" + worktree.string() + "'", folder);
        projects += std::string(r ? "," : "") + "{\"path\":\"" + folder.string() + "\",\"name\":\"" + name + "\"}";
      }
      projects += "]}";
    }
    testing::write_file(data / "projects.json", projects + "]}");
  }
};

// One side: starts the program over `data` and calls `command`; the settle ends the program.
struct StartAndCall {
  const Data& data;
  std::string command;
  std::string args;
  std::unique_ptr<HeadlessIde> ide;
  std::optional<std::string> failure;

  bench::Turn turn() {
    return {.run =
                [this] {
                  ide = morvik::ide::test::start_headless_in(data.dir.path(), {});
                  auto answer = ide->call(command, args);
                  if (!answer.ok) failure = answer.text;
                },
            .settle = [this] { ide.reset(); }};
  }
};

void measure(benchmark::State& state, const std::string& command, const std::string& args) {
  static const Data listed(true);
  static const Data none(false);
  StartAndCall ours{listed, command, args, nullptr, std::nullopt};
  StartAndCall baseline{none, command, args, nullptr, std::nullopt};
  bench::take_turns(state, ours.turn(), baseline.turn());
  if (ours.failure) state.SkipWithError(ours.failure->c_str());
  if (baseline.failure) state.SkipWithError(baseline.failure->c_str());
}

// The start after runs that were killed: twenty files in `programs-at-work` as twenty runs killed
// outright leave them, each naming the three programs that run had at work (all gone, as its keeper
// ended them), beside the same start with none, both answering `sessions_list` over a data folder
// without repositories. The files are written again before each of our turns, the start having
// settled and removed them. Goal: at most 3× the start with none.
// - StartAfterKilledRuns: on the machine as it is.
// - StartAfterKilledRunsBusyMachine: with 1,000 more processes running, the person's (none of them
//   descends from the program), all started after the killed runs' programs, so that each may be
//   one of theirs.

constexpr int k_killed_runs = 20;
constexpr int k_programs_each = 3;

// The id and start time of a process that has just ended.
std::pair<std::uint32_t, std::uint64_t> gone_process() {
  morvik::platform::Command command{.program = "/bin/true"};
  auto child = morvik::platform::spawn(command);
  if (!child) throw std::runtime_error("/bin/true could not be started");
  const auto pid = static_cast<std::uint32_t>(child->pid());
  const auto seen = morvik::platform::read_process(pid);
  (void)child->wait();
  return {pid, seen ? seen->started : 1};
}

// The files the killed runs left, by name.
std::vector<std::pair<std::string, std::string>> killed_runs_files() {
  const std::string boot = morvik::platform::boot_id();
  std::vector<std::pair<std::string, std::string>> files;
  for (int run = 0; run < k_killed_runs; ++run) {
    const auto [owner, owner_started] = gone_process();
    std::string text = "{\"boot\":\"" + boot + "\",\"programs\":[";
    for (int p = 0; p < k_programs_each; ++p) {
      const auto [pid, started] = gone_process();
      text += std::string(p ? "," : "") + "{\"session\":\"s-" + std::to_string(owner) + "-" + std::to_string(p) +
              "\",\"label\":\"Claude Code \u00b7 repo" + std::to_string(p) + "\",\"pid\":" + std::to_string(pid) +
              ",\"group\":" + std::to_string(pid) + ",\"started\":" + std::to_string(started) + "}";
    }
    files.emplace_back(std::to_string(owner) + "-" + std::to_string(owner_started) + ".json", text + "]}\n");
  }
  return files;
}

void measure_after_killed_runs(benchmark::State& state, int busy) {
  static const Data killed(false);
  static const Data none(false);
  static const auto files = killed_runs_files();
  const auto leave_files = [] {
    for (const auto& [name, text] : files) testing::write_file(killed.data / "programs-at-work" / name, text);
  };
  // Orphans, as a person's processes are: none of them descends from the program.
  std::vector<morvik::platform::ProcessHandle> running;
  if (busy > 0) {
    morvik::platform::Command command{
        .program = "/bin/sh",
        .args = {"-c", "i=0; while [ $i -lt " + std::to_string(busy) +
                           " ]; do sleep 3600 </dev/null >/dev/null 2>&1 & echo $!; i=$((i+1)); done"}};
    command.out = morvik::platform::Stdio::pipe();
    auto shell = morvik::platform::spawn(command);
    if (!shell) throw std::runtime_error("/bin/sh could not be started");
    std::string ids;
    char buffer[4096];
    for (ssize_t n; (n = ::read(shell->stdout_pipe().get(), buffer, sizeof buffer)) > 0;)
      ids.append(buffer, static_cast<std::size_t>(n));
    (void)shell->wait();
    for (std::size_t at = 0; at < ids.size();) {
      const auto end = std::min(ids.find('\n', at), ids.size());
      if (auto handle = morvik::platform::ProcessHandle::open(std::stoul(ids.substr(at, end - at))))
        running.push_back(std::move(*handle));
      at = end + 1;
    }
  }
  leave_files();
  StartAndCall ours{killed, "sessions_list", "{}", nullptr, std::nullopt};
  StartAndCall baseline{none, "sessions_list", "{}", nullptr, std::nullopt};
  bench::Turn after_killed = ours.turn();
  after_killed.settle = [&] {
    ours.ide.reset();
    leave_files();
  };
  bench::take_turns(state, after_killed, baseline.turn());
  state.counters["processes_running"] = static_cast<double>(morvik::platform::list_processes().size());
  // Gone from the table before the next row, not only ended: the system reaps orphans in its own time.
  for (const auto& process : running) process.signal(SIGKILL);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  const auto listed = [](const morvik::platform::ProcessHandle& process) {
    const auto seen = morvik::platform::read_process(process.pid());
    return seen && seen->started == process.started();
  };
  for (const auto& process : running)
    while (listed(process) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (ours.failure) state.SkipWithError(ours.failure->c_str());
  if (baseline.failure) state.SkipWithError(baseline.failure->c_str());
}

void StartAfterKilledRuns(benchmark::State& state) { measure_after_killed_runs(state, 0); }
BENCHMARK(StartAfterKilledRuns)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);

void StartAfterKilledRunsBusyMachine(benchmark::State& state) { measure_after_killed_runs(state, 1000); }
BENCHMARK(StartAfterKilledRunsBusyMachine)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);

void BoardListAfterStart(benchmark::State& state) { measure(state, "board_list", R"({"seat":{"level":"main"}})"); }
BENCHMARK(BoardListAfterStart)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(60);

void SessionsListAfterStart(benchmark::State& state) { measure(state, "sessions_list", "{}"); }
BENCHMARK(SessionsListAfterStart)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(60);

}  // namespace

BENCHMARK_MAIN();
