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

}  // namespace
}  // namespace morvik::platform
