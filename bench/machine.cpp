// The machine's readings: the process table read whole over at least 2,000 processes (it should
// take under 20 ms), against listing /proc's entries alone in the same run; the census of what is
// left running over a table of 5,000 processes (at most twice reading /proc once), against reading
// the same table once; the diagnostics cleaner over a megabyte of log lines (at least 50 MB/s),
// against a plain copy of the same megabyte; and measuring a folder of 200,000 entries (at most 1.5
// times `du -s`), against `du -s` of the same folder in the same run.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "ide/diagnostics/diagnostics_log.hpp"
#include "ide/machine/folder_measure.hpp"
#include "ide/machine/running_census.hpp"
#include "platform/process_table.hpp"
#include "testsupport/testsupport.hpp"

namespace {

// Enough sleeping children of this process that the table holds at least 2,000 processes; they
// end with the benchmark.
class Crowd {
 public:
  Crowd() {
    const std::size_t have = morvik::platform::list_processes().size();
    for (std::size_t i = have; i < 2000; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::pause();
        ::_exit(0);
      }
      if (pid > 0) children_.push_back(pid);
    }
  }
  ~Crowd() {
    for (pid_t pid : children_) ::kill(pid, SIGKILL);
    for (pid_t pid : children_) ::waitpid(pid, nullptr, 0);
  }

 private:
  std::vector<pid_t> children_;
};

// The crowd lives until the census benchmarks make their own machine.
std::optional<Crowd>& crowd_slot() {
  static std::optional<Crowd> c;
  return c;
}

Crowd& crowd() {
  if (!crowd_slot()) crowd_slot().emplace();
  return *crowd_slot();
}

void BM_ListProcDirectory(benchmark::State& state) {
  crowd();
  for (auto _ : state) {
    std::size_t entries = 0;
    DIR* dir = ::opendir("/proc");
    while (const dirent* e = ::readdir(dir)) entries += e->d_name[0] >= '0' && e->d_name[0] <= '9';
    ::closedir(dir);
    benchmark::DoNotOptimize(entries);
  }
}

// Reads the whole process table once an iteration.
void read_process_table(benchmark::State& state) {
  std::size_t processes = 0;
  for (auto _ : state) {
    auto table = morvik::platform::list_processes();
    processes = table.size();
    benchmark::DoNotOptimize(table);
  }
  state.counters["processes"] = static_cast<double>(processes);
}

void BM_ProcessTable(benchmark::State& state) {
  crowd();
  read_process_table(state);
}

// A machine of 5,000 processes as the census meets it: one live session whose process has the
// crowd below it (processes sharing its memory, so the crowd costs little), and twenty children of
// the benchmark no session owns, the leftovers the census weighs one by one. All end with the
// benchmark.
class SessionCrowd {
 public:
  SessionCrowd() {
    const std::size_t have = morvik::platform::list_processes().size();
    const std::size_t below = have + k_leftovers + 1 >= 5000 ? 0 : 5000 - have - k_leftovers - 1;
    session_ = ::fork();
    if (session_ == 0) {
      ::setpgid(0, 0);
      constexpr std::size_t k_stack = 16 * 1024;
      for (std::size_t i = 0; i < below; ++i) {
        void* stack = ::mmap(nullptr, k_stack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (stack == MAP_FAILED) break;
        if (::clone(&pause_forever, static_cast<char*>(stack) + k_stack, CLONE_VM | SIGCHLD, nullptr) < 0) break;
      }
      pause_forever(nullptr);
    }
    ::setpgid(session_, session_);
    for (std::size_t i = 0; i < k_leftovers; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) pause_forever(nullptr);
      if (pid > 0) leftovers_.push_back(pid);
    }
    for (int tries = 0; tries < 600 && morvik::platform::list_processes().size() < have + below + k_leftovers; ++tries)
      ::usleep(50'000);
  }
  ~SessionCrowd() {
    if (session_ > 0) ::kill(-session_, SIGKILL);
    for (pid_t pid : leftovers_) ::kill(pid, SIGKILL);
    if (session_ > 0) ::waitpid(session_, nullptr, 0);
    for (pid_t pid : leftovers_) ::waitpid(pid, nullptr, 0);
  }
  std::uint32_t session() const { return static_cast<std::uint32_t>(session_); }

 private:
  static constexpr std::size_t k_leftovers = 20;
  static int pause_forever(void*) {
    for (;;) ::pause();
  }
  pid_t session_ = -1;
  std::vector<pid_t> leftovers_;
};

const SessionCrowd& session_crowd() {
  crowd_slot().reset();
  static const SessionCrowd c;
  return c;
}

void BM_ReadProcOnce(benchmark::State& state) {
  session_crowd();
  read_process_table(state);
}

// The census as the care look takes it: the table read once, then every process weighed.
void BM_Census(benchmark::State& state) {
  const SessionCrowd& crowd = session_crowd();
  std::size_t leftovers = 0;
  for (auto _ : state) {
    morvik::ide::CensusInputs in;
    in.table = morvik::platform::list_processes();
    in.own_pid = static_cast<std::uint32_t>(::getpid());
    in.own_uid = static_cast<std::uint32_t>(::getuid());
    in.own_session = static_cast<std::uint32_t>(::getsid(0));
    in.owned_roots = {crowd.session()};
    in.live_folders = {"/tmp/worktrees/helper-1"};
    in.worktree_folder = "/tmp/worktrees";
    in.now_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    auto census = morvik::ide::take_census(in);
    leftovers = census.leftovers.size() + census.running_kept.size();
    benchmark::DoNotOptimize(census);
  }
  state.counters["weighed"] = static_cast<double>(leftovers);
}

const std::vector<std::string>& log_lines() {
  static const std::vector<std::string> lines = [] {
    const std::vector<std::string> pieces = {
        "git push failed: remote: Permission to acme/shop.git denied to ann (exit 128)",
        "the helper's app ended: /home/ann/.morvik/worktrees/shop/helper-3/node_modules/.bin/vite exited 1",
        "request to https://api.example.test/v1/x?key=sk-proj-4fJ2kLmN8pQrStUvWxYz01 failed (401)",
        "landing: merge of main into helper-3 stopped at a conflict in src/components/Button.tsx",
        "{\"error\":\"bad credentials\",\"token\":\"ghp_R2d2C3p0BB8xWingYavin4\",\"retry\":false}",
        "the inbox could not be read (EOF while parsing an object at line 14 column 3), so it starts empty",
    };
    std::mt19937 rng(7);
    std::vector<std::string> out;
    std::size_t total = 0;
    while (total < (1u << 20)) {
      out.push_back(pieces[rng() % pieces.size()]);
      total += out.back().size();
    }
    return out;
  }();
  return lines;
}

std::int64_t bytes_of(const std::vector<std::string>& lines) {
  std::int64_t n = 0;
  for (const auto& l : lines) n += static_cast<std::int64_t>(l.size());
  return n;
}

void BM_CopyBaseline(benchmark::State& state) {
  const auto& lines = log_lines();
  for (auto _ : state) {
    for (const auto& line : lines) {
      std::string copy = line;
      benchmark::DoNotOptimize(copy);
    }
  }
  state.SetBytesProcessed(state.iterations() * bytes_of(lines));
}

void BM_CleanLogLines(benchmark::State& state) {
  const auto& lines = log_lines();
  const std::optional<std::string> home = "/home/ann";
  for (auto _ : state) {
    for (const auto& line : lines) benchmark::DoNotOptimize(morvik::ide::clean_diagnostic_text(line, home, 600));
  }
  state.SetBytesProcessed(state.iterations() * bytes_of(lines));
}

// 400 folders of 499 small files each under one temporary folder: 200,000 entries in all. Removed
// when the benchmark program ends.
class WideTree {
 public:
  WideTree() {
    for (int f = 0; f < 400; ++f) {
      const std::filesystem::path folder = dir_ / ("f" + std::to_string(f));
      std::filesystem::create_directory(folder);
      for (int i = 0; i < 499; ++i) {
        const int fd = ::open((folder / std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
          (void)!::write(fd, "some bytes\n", 11);
          ::close(fd);
        }
      }
    }
  }
  const std::filesystem::path& root() const { return dir_.path(); }

 private:
  morvik::testing::TempDir dir_;
};

const WideTree& wide_tree() {
  static const WideTree tree;
  return tree;
}

void BM_DuFolder(benchmark::State& state) {
  const std::string command = "du -s " + wide_tree().root().string() + " >/dev/null";
  for (auto _ : state) benchmark::DoNotOptimize(std::system(command.c_str()));
}

void BM_MeasureFolder(benchmark::State& state) {
  const auto& root = wide_tree().root();
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    morvik::ide::LookBudget budget;
    budget.deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    bytes = morvik::ide::measure_folder(budget, root).bytes;
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

}  // namespace

BENCHMARK(BM_ListProcDirectory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadProcOnce)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Census)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CleanLogLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DuFolder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasureFolder)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
