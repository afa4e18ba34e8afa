#include "platform/job.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <array>
#include <thread>

#include "platform/process.hpp"
#include "platform/pty.hpp"

namespace morvik::platform {
namespace {

// Reads until a whole line that starts with `marker` has come.
std::string read_until(PtyReader& reader, std::string_view marker) {
  std::string out;
  std::array<char, 256> buffer;
  while (out.find(marker) == std::string::npos || out.find('\n', out.find(marker)) == std::string::npos) {
    const auto n = reader.read(buffer);
    if (!n || *n == 0) break;
    out.append(buffer.data(), *n);
  }
  return out;
}

TEST(Job, FindsTheSessionItsDescendantsAndWhatStillHoldsTheTerminal) {
  // `setsid` leaves the session; the subshell around it exits, so the daemon's parent is gone too.
  auto spawned = spawn_in_pty(
      {"/bin/sh", {"-c", "sleep 600 & (setsid sleep 601 & echo daemon=$!); echo child=$!; wait"}, {}, {}}, {24, 80});
  ASSERT_TRUE(spawned) << spawned.error();
  PtyReader reader = spawned->master->reader();
  const std::string out = read_until(reader, "child=");
  const Job job(spawned->child->pid(), spawned->child->started(), spawned->master->terminal_device());

  const auto members = job.processes();
  std::vector<std::uint32_t> ids;
  for (const auto& p : members) ids.push_back(p.pid);
  const auto has = [&](std::uint32_t pid) { return std::find(ids.begin(), ids.end(), pid) != ids.end(); };
  const auto daemon = static_cast<std::uint32_t>(std::stoul(out.substr(out.find("daemon=") + 7)));
  const auto child = static_cast<std::uint32_t>(std::stoul(out.substr(out.find("child=") + 6)));
  EXPECT_TRUE(has(static_cast<std::uint32_t>(spawned->child->pid())));
  EXPECT_TRUE(has(child));
  EXPECT_TRUE(has(daemon)) << "the daemon still holds the terminal";
  EXPECT_FALSE(has(static_cast<std::uint32_t>(::getpid())));

  EXPECT_TRUE(job.terminate(std::chrono::seconds(3)));
  EXPECT_TRUE(job.processes().empty());
  EXPECT_EQ(spawned->child->wait(), 128 + 15);
}

// Stopping wakes a stopped process so that it can act on SIGTERM, and leaves the running ones
// unwoken: a full-screen program redraws its whole screen on SIGCONT, over what it had drawn.
TEST(Job, StoppingWakesOnlyTheProcessesThatAreStopped) {
  auto spawned = spawn_in_pty({"/bin/bash",
                               {"-c",
                                "trap 'echo woken' CONT; trap 'ending=1' TERM; sleep 600 & echo stopped=$!; "
                                "echo ready; while [ -z \"$ending\" ]; do sleep 0.02; done; sleep 0.1; exit 0"},
                               {},
                               {}},
                              {24, 80});
  ASSERT_TRUE(spawned) << spawned.error();
  PtyReader reader = spawned->master->reader();
  std::string out = read_until(reader, "ready");
  const auto sleeper = static_cast<std::uint32_t>(std::stoul(out.substr(out.find("stopped=") + 8)));
  ASSERT_EQ(::kill(static_cast<pid_t>(sleeper), SIGSTOP), 0);
  for (int i = 0; i < 200 && read_process(sleeper)->state != 'T'; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(read_process(sleeper)->state, 'T');

  const Job job(spawned->child->pid(), spawned->child->started(), spawned->master->terminal_device());
  EXPECT_TRUE(job.terminate(std::chrono::seconds(3)));
  EXPECT_TRUE(job.processes().empty()) << "the stopped sleeper ended";
  EXPECT_EQ(spawned->child->wait(), 0) << "the shell ended on its SIGTERM trap";
  std::array<char, 256> buffer;
  while (const auto n = reader.read(buffer)) {
    if (*n == 0) break;
    out.append(buffer.data(), *n);
  }
  EXPECT_EQ(out.find("woken"), std::string::npos) << out;
}

// A child without a terminal that leads a process group of its own is a job too: what stays in its
// group after it has gone is found by the leader's id and start time, and a start later than theirs
// (the id given to another program since) finds nothing.
TEST(Job, AProcessGroupOutlivedByItsMembersIsFoundByItsLeadersStart) {
  Command command{.program = "/bin/sh", .args = {"-c", "trap '' TERM; sleep 600 & echo $!; exec sleep 0.1"}};
  command.out = Stdio::pipe();
  command.grouping = Grouping::new_process_group;
  auto child = spawn(command);
  ASSERT_TRUE(child) << child.error().message();
  const auto leader = static_cast<std::uint32_t>(child->pid());
  const auto started = read_process(leader);
  ASSERT_TRUE(started);
  std::string out;
  char buffer[64];
  for (ssize_t n;
       out.find('\n') == std::string::npos && (n = ::read(child->stdout_pipe().get(), buffer, sizeof buffer)) > 0;)
    out.append(buffer, static_cast<std::size_t>(n));
  const auto sleeper = static_cast<std::uint32_t>(std::stoul(out));
  // It ignores SIGTERM and holds the test's output open: it must not outlive a failed check.
  struct Reap {
    std::optional<ProcessHandle> handle;
    ~Reap() {
      if (handle) handle->signal(SIGKILL);
    }
  } reap{ProcessHandle::open(sleeper)};
  ASSERT_TRUE(child->wait());

  const Job job(leader, started->started, 0);
  const auto members = job.processes();
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0].pid, sleeper);
  EXPECT_EQ(members[0].group, leader);
  // A leader recorded as started after what is in its group now is another program: nothing there
  // is its own.
  const auto sleeper_started = read_process(sleeper);
  ASSERT_TRUE(sleeper_started);
  EXPECT_TRUE(Job(leader, sleeper_started->started + 1, 0).processes().empty()) << "a later start is another's";

  EXPECT_TRUE(job.terminate(std::chrono::seconds(3)));
  EXPECT_TRUE(job.processes().empty());
  EXPECT_FALSE(read_process(sleeper) && read_process(sleeper)->alive());
}

TEST(BootId, NamesThisBoot) {
  const std::string id = boot_id();
  EXPECT_EQ(id.size(), 36u) << id;
  EXPECT_EQ(boot_id(), id);
}

}  // namespace
}  // namespace morvik::platform
