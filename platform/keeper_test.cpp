#include "platform/keeper.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/detached.hpp"
#include "platform/process_table.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::platform {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using morvik::testing::process_gone;

bool becomes_gone(pid_t pid) {
  for (int i = 0; i < 1500 && !process_gone(pid); ++i) std::this_thread::sleep_for(10ms);
  return process_gone(pid);
}

std::vector<pid_t> pids_in(const fs::path& file) {
  std::vector<pid_t> pids;
  std::ifstream in(file);
  for (pid_t pid; in >> pid;) pids.push_back(pid);
  return pids;
}

// A program killed outright leaves nothing it started: not a child that ignores the polite stop,
// not what runs in its group, nor what a shell with job control put in a group of its own inside
// the child's session. What the program had already let go of is not the keeper's to end. The
// keeper itself goes once its work is done.
TEST(Keeper, WhatAKilledProgramStartedEndsWithItWhateverItsGroup) {
  testing::TempDir dir;
  const fs::path pids = dir / "pids";
  const pid_t program = ::fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    if (start_keeper(300ms)) ::_exit(2);
    // Each child notes its own id and its children's, then ignores the polite stop and waits.
    const std::string note = "echo $$ >> '" + pids.string() + "'; ";
    const std::string nap = "sleep 1000 & echo $! >> '" + pids.string() + "'; ";
    // In its session, a process may move to a group of its own, as a shell with job control
    // puts each job.
    const std::string own_group = "perl -e 'setpgrp; exec qw(sleep 1000)' & echo $! >> '" + pids.string() + "'; ";
    const std::pair<Grouping, std::string> children[] = {
        {Grouping::new_session, own_group + nap},
        {Grouping::new_process_group, nap},
        {Grouping::same, ""},
    };
    std::vector<Child> started;
    for (const auto& [grouping, script] : children) {
      Command command;
      command.program = "sh";
      command.args = {"-c", "trap '' TERM HUP; " + note + script + "wait"};
      command.grouping = grouping;
      auto child = spawn(command);
      if (!child) ::_exit(3);
      started.push_back(std::move(*child));
    }
    // One the program let go of: handed over, it outlives the program.
    Command free;
    free.program = "sh";
    free.args = {"-c", "echo $$ > '" + (dir / "free").string() + "'; exec sleep 1000"};
    free.grouping = Grouping::new_session;
    if (!start_detached(free)) ::_exit(4);
    while (pids_in(pids).size() < 6 || pids_in(dir / "free").empty()) std::this_thread::sleep_for(10ms);
    // The keeper, for the test to see it go.
    for (const auto& entry : fs::directory_iterator("/proc")) {
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      if (!std::getline(stat, line) || line.find("(morvik-keeper)") == std::string::npos) continue;
      if (std::stoi(line.substr(line.rfind(')') + 4)) == ::getpid())
        std::ofstream(dir / "keeper") << entry.path().filename().string() << "\n";
    }
    ::kill(::getpid(), SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(program, &status, 0), program);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

  const auto started = pids_in(pids);
  ASSERT_EQ(started.size(), 6u);
  for (const pid_t pid : started) EXPECT_TRUE(becomes_gone(pid)) << pid << " outlived the program";
  const auto free = pids_in(dir / "free");
  ASSERT_EQ(free.size(), 1u);
  EXPECT_FALSE(process_gone(free[0]));
  (void)::kill(free[0], SIGKILL);
  for (const pid_t pid : started) (void)::kill(pid, SIGKILL);
  const auto keeper = pids_in(dir / "keeper");
  ASSERT_EQ(keeper.size(), 1u);
  EXPECT_TRUE(becomes_gone(keeper[0])) << "the keeper outlived its work";
}

// The keeper of the program `program`: its child that took the keeper's name; -1 while none is.
pid_t keeper_of(pid_t program) {
  for (const ProcessRecord& process : list_processes())
    if (process.name == "morvik-keeper" && process.parent_pid == static_cast<std::uint32_t>(program) && process.alive())
      return static_cast<pid_t>(process.pid);
  return -1;
}

// In a forked copy of this test: starts the keeper (whose notes go to `told`) and a child that
// leads a session of its own with a grandchild, both ignoring the polite stop and noting their ids
// in `pids`; then waits to be killed.
[[noreturn]] void run_program_with_a_session(const fs::path& pids, const fs::path& told) {
  const auto tell = [told](const std::string& sentence) { std::ofstream(told, std::ios::app) << sentence << "\n"; };
  if (start_keeper(300ms, tell)) ::_exit(2);
  Command command;
  command.program = "sh";
  command.args = {"-c", "trap '' TERM HUP; echo $$ >> '" + pids.string() + "'; sleep 1000 & echo $! >> '" +
                            pids.string() + "'; wait"};
  command.grouping = Grouping::new_session;
  auto child = spawn(command);
  if (!child) ::_exit(3);
  for (;;) std::this_thread::sleep_for(1s);
}

// Waits until the forked program has its session's two processes and a keeper; answers the keeper.
pid_t keeper_once_at_work(pid_t program, const fs::path& pids) {
  pid_t keeper = -1;
  for (int i = 0; i < 1500 && (pids_in(pids).size() < 2 || (keeper = keeper_of(program)) < 0); ++i)
    std::this_thread::sleep_for(10ms);
  return keeper;
}

// The forked program, killed and reaped however the test ends.
struct ForkedProgram {
  pid_t pid = -1;
  ~ForkedProgram() { end(); }
  void end() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
  }
};

// Kills the program outright and checks that what it started ended with it.
void expect_the_session_ends_with(ForkedProgram& program, const fs::path& pids) {
  program.end();
  const auto started = pids_in(pids);
  ASSERT_EQ(started.size(), 2u);
  for (const pid_t pid : started) EXPECT_TRUE(becomes_gone(pid)) << pid << " outlived the program";
  for (const pid_t pid : started) (void)::kill(pid, SIGKILL);
}

// No signal but SIGKILL ends the keeper: after every other one whose default ends or stops a
// process, the real-time ones the C library keeps for itself included, it still ends what the
// program started when the program is killed.
TEST(Keeper, NoSignalButSIGKILLEndsTheKeeper) {
  testing::TempDir dir;
  ForkedProgram program{::fork()};
  ASSERT_GE(program.pid, 0);
  if (program.pid == 0) run_program_with_a_session(dir / "pids", dir / "told");
  const pid_t keeper = keeper_once_at_work(program.pid, dir / "pids");
  ASSERT_GT(keeper, 0);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal == SIGKILL || signal == SIGSTOP || signal == SIGCHLD || signal == SIGCONT || signal == SIGURG ||
        signal == SIGWINCH)
      continue;
    ASSERT_EQ(::kill(keeper, signal), 0) << signal;
  }
  expect_the_session_ends_with(program, dir / "pids");
  EXPECT_TRUE(becomes_gone(keeper)) << "the keeper outlived its work";
}

// A keeper killed while the program runs is noticed as its socket closes: the program says so,
// starts another and tells it what runs, and a program killed after that still leaves nothing.
TEST(Keeper, AKeeperKilledWhileTheProgramRunsIsReplacedAndToldWhatRuns) {
  testing::TempDir dir;
  ForkedProgram program{::fork()};
  ASSERT_GE(program.pid, 0);
  if (program.pid == 0) run_program_with_a_session(dir / "pids", dir / "told");
  const pid_t first = keeper_once_at_work(program.pid, dir / "pids");
  ASSERT_GT(first, 0);
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  pid_t second = -1;
  for (int i = 0; i < 1500 && ((second = keeper_of(program.pid)) < 0 || second == first); ++i)
    std::this_thread::sleep_for(10ms);
  ASSERT_GT(second, 0) << "no keeper took over";
  for (int i = 0; i < 500 && !fs::exists(dir / "told"); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(fs::exists(dir / "told"));
  EXPECT_EQ(testing::read_file(dir / "told"),
            "The keeper, which ends the sessions' programs however Morvik ends, ended (killed by SIGKILL); another "
            "took over the program Morvik started that still runs.\n");
  expect_the_session_ends_with(program, dir / "pids");
  EXPECT_TRUE(becomes_gone(second)) << "the keeper outlived its work";
}

}  // namespace
}  // namespace morvik::platform
