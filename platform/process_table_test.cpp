/*
 * Checks the process table functions mostly against real processes: this test program itself,
 * shells and sleepers it starts, and orphans whose shell has already ended. The descendant walk
 * alone runs on hand-written tables, where start times and reused ids can be chosen freely. A
 * started shell needs a moment to fork or to run its program, so such tests look again every few
 * milliseconds until the expected state shows or a deadline passes. The sleepers run for ten
 * minutes, far longer than the polls, so one that disappears was stopped and did not finish by
 * itself.
 */
#include "platform/process_table.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "platform/process.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::platform {
namespace {

// Keeps the order of the links, so a comparison with the expected ids checks the order of the walk
// as well as its members.
std::vector<std::uint32_t> pids(const std::vector<ProcessLink>& links) {
  std::vector<std::uint32_t> out;
  for (const auto& l : links) out.push_back(l.pid);
  return out;
}

TEST(VerifiedDescendants, FollowsParentsThatStartedNoLaterAndNothingElse) {
  // The fields are start time, id and parent id: process 10 started at tick 100 under parent 1.
  const ProcessLink root{100, 10, 1};
  struct Case {
    std::string label;
    std::vector<ProcessLink> table;
    std::vector<std::uint32_t> found;
  };
  // In the first case both children of the root, 11 and 13, are expected before the grandchild 12.
  // In the second, 11 started at tick 90, before the root's 100, so it is no child of it, and 12
  // falls with it because its parent was not taken. In the cycle, 11 and 12 name each other and
  // neither is reached from 10.
  for (const Case& c : std::initializer_list<Case>{
           {"child and grandchild, depth first", {{110, 11, 10}, {120, 12, 11}, {115, 13, 10}}, {11, 13, 12}},
           {"a parent id reused by a younger process breaks the chain", {{90, 11, 10}, {95, 12, 11}}, {}},
           {"same clock tick as the parent still counts", {{100, 11, 10}}, {11}},
           {"unknown start time is never taken, nor its children", {{0, 11, 10}, {130, 12, 11}}, {}},
           {"the root in its own table is not its descendant", {{100, 10, 10}, {110, 11, 10}}, {11}},
           {"a cycle of reused ids ends", {{110, 11, 12}, {110, 12, 11}, {105, 13, 10}}, {13}},
       }) {
    EXPECT_EQ(pids(verified_descendants(root, c.table)), c.found) << c.label;
  }
}

TEST(ProcessTable, ListsThisProcessWithItsParentAndSession) {
  const auto all = list_processes();
  const auto self = static_cast<std::uint32_t>(::getpid());
  const auto it = std::find_if(all.begin(), all.end(), [&](const ProcessRecord& p) { return p.pid == self; });
  ASSERT_NE(it, all.end());
  EXPECT_EQ(it->parent_pid, static_cast<std::uint32_t>(::getppid()));
  EXPECT_EQ(it->session_id, static_cast<std::uint32_t>(::getsid(0)));
  EXPECT_GT(it->started, 0u);
  EXPECT_TRUE(it->alive());
  EXPECT_EQ(it->uid, ::getuid());
  // The value may be missing for another user's process, but a process can read its own.
  ASSERT_TRUE(it->private_bytes);
  EXPECT_GT(*it->private_bytes, 0u);
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto now_ms = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
  // The extra second leaves room for rounding when ticks since boot are turned into wall-clock
  // time.
  EXPECT_LE(started_unix_ms(it->started), now_ms + 1000);
  // 3'600'000 ms is one hour. This bound also catches the answer 0, which stands for an unreadable
  // boot time.
  EXPECT_GT(started_unix_ms(it->started), now_ms - 3'600'000) << "this test began within the hour";
  const ProcessImage image = process_image_path(self);
  ASSERT_TRUE(image.path && image.command_line);
  EXPECT_TRUE(image.path->ends_with("/platform_tests")) << *image.path;
  EXPECT_NE(image.command_line->find("platform_tests"), std::string::npos) << *image.command_line;
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; }));
}

// A process is found by the value it carries, once, however many entries its environment holds,
// and only when it started in time; what this process started itself is its own and never found.
TEST(ProcessesCarrying, FindsWhatCarriesTheVariableByItsValueAndStartButNothingOfOurOwn) {
  // The process id in the name keeps two runs of this test at the same time from finding each
  // other's processes.
  const std::string name = "MORVIK_CARRY_" + std::to_string(::getpid());
  // An orphan, as a killed run leaves one: its parent has gone.
  Command orphan_command{.program = "/bin/sh", .args = {"-c", "sleep 600 & echo $!"}};
  // The second name begins with the first, so a search that compared only the beginning of an
  // entry would give itself away.
  orphan_command.env_set = {{name, "first"}, {name + "X", "not it"}};
  orphan_command.out = Stdio::pipe();
  auto parent = spawn(orphan_command);
  ASSERT_TRUE(parent);
  std::string out;
  char buffer[64];
  // A read may return part of the line, so reading goes on to the newline. Waiting for the end of
  // the stream would take ten minutes, because the sleeper inherits the pipe and holds it open.
  for (ssize_t n;
       out.find('\n') == std::string::npos && (n = ::read(parent->stdout_pipe().get(), buffer, sizeof buffer)) > 0;)
    out.append(buffer, static_cast<std::size_t>(n));
  (void)parent->wait();
  const auto orphan = static_cast<std::uint32_t>(std::stoul(out));
  // No start time is given, so whatever has the id is accepted; the handle then supplies the start
  // time the searches below use.
  auto hold = ProcessHandle::open(orphan);
  ASSERT_TRUE(hold);
  // A failed ASSERT returns from the test early; the destructor kills the orphan on that path too.
  struct End {
    ProcessHandle& handle;
    ~End() { handle.signal(SIGKILL); }
  } end{*hold};
  // A child of this process's own with the same variable.
  Command child_command{.program = "/bin/sleep", .args = {"600"}};
  child_command.env_set = {{name, "first"}};
  auto child = spawn(child_command);
  ASSERT_TRUE(child);

  // The limit equals the orphan's own start time, which still counts as in time. The child started
  // after it and carries the same value, so only its descent from this process keeps it out of the
  // answer.
  const auto found = processes_carrying(name, hold->started());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].handle.pid(), orphan);
  EXPECT_EQ(found[0].handle.started(), hold->started());
  EXPECT_EQ(found[0].value, "first");
  EXPECT_TRUE(processes_carrying(name, hold->started() + 1).empty()) << "one that started too early was found";
  EXPECT_TRUE(processes_carrying(name + "X", 0).size() == 1u);
  EXPECT_TRUE(processes_carrying(name.substr(0, name.size() - 1), 0).empty()) << "a name's prefix was taken for it";
  child->signal(SIGKILL);
  (void)child->wait();
}

TEST(ProcessHandle, OpensOnlyTheProcessWithTheRecordedStartTime) {
  const auto self = static_cast<std::uint32_t>(::getpid());
  const auto record = read_process(self);
  ASSERT_TRUE(record);
  EXPECT_TRUE(ProcessHandle::open(self, record->started));
  EXPECT_FALSE(ProcessHandle::open(self, record->started + 1)) << "a different start time is another program";
  // The id lies far above 4194304, the highest limit Linux allows for process ids, so no process
  // can have it.
  EXPECT_FALSE(ProcessHandle::open(0x7FFFFFF0u));
}

// A shell with two sleeping children: a real tree of three processes.
struct Tree {
  Child shell;
  std::vector<std::uint32_t> all;
  Tree() : shell(*spawn({.program = "/bin/sh", .args = {"-c", "sleep 600 & sleep 601 & wait"}, .out = Stdio::null()})) {
    const auto root = static_cast<std::uint32_t>(shell.pid());
    // The shell forks its sleepers some time after spawn returns. The list is rebuilt from the
    // root in each round, so no id is entered twice and the root stays first. If 30 seconds pass,
    // it stays short and the test's size check fails.
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         all.size() < 3 && std::chrono::steady_clock::now() < until;) {
      all = {root};
      for (const ProcessRecord& p : list_processes())
        if (p.parent_pid == root) all.push_back(p.pid);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // A process that has exited but is not yet reaped can still be read, so its state has to be
  // checked as well.
  bool all_alive() const {
    for (auto pid : all) {
      const auto p = read_process(pid);
      if (!p || !p->alive()) return false;
    }
    return true;
  }
};

TEST(StopProcessTree, StopsTheTreeOnlyWhileTheRootIsTheSameProgram) {
  Tree tree;
  ASSERT_EQ(tree.all.size(), 3u);
  const std::uint32_t root = tree.all[0];
  const std::uint64_t started = read_process(root)->started;

  // One tick off is enough to stand for a reused id: the id exists, but its start time is not the
  // recorded one.
  const auto refused = stop_process_tree(root, started - 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "process " + std::to_string(root) + " is now a different program; it was left alone");
  EXPECT_TRUE(tree.all_alive()) << "nothing of the tree was touched";

  ASSERT_TRUE(stop_process_tree(root, started));
  // SIGKILL is 9, so the code is 137. Waiting also reaps the shell, which frees its id for the
  // last check of this test.
  EXPECT_EQ(tree.shell.wait(), 128 + SIGKILL);
  // The sleepers are not children of this process and cannot be waited for, so they are polled for
  // up to 500 times 5 ms, about 2.5 seconds.
  for (int i = 0; i < 500; ++i) {
    bool any = false;
    for (auto pid : tree.all) {
      const auto p = read_process(pid);
      any = any || (p && p->alive() && p->started >= started);
    }
    if (!any) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (std::size_t k = 1; k < tree.all.size(); ++k) {
    const auto p = read_process(tree.all[k]);
    EXPECT_FALSE(p && p->alive() && p->started >= started) << "descendant " << tree.all[k] << " still runs";
  }
  const auto gone = stop_process_tree(root, started);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "process " + std::to_string(root) + " has already ended");
}

TEST(FileHolders, NamesWhoHoldsAFileOpenInsideAFolderAndWhetherItIsOurs) {
  morvik::testing::TempDir dir;
  morvik::testing::write_file(dir / "held" / "inner" / "data.txt", "x");
  morvik::testing::write_file(dir / "beside" / "other.txt", "y");
  EXPECT_EQ(file_holders(dir / "held"), std::vector<FileHolder>{});
  EXPECT_EQ(file_holders(dir / "missing"), std::vector<FileHolder>{});

  // A child of ours holding the file, and a process that left our tree (its shell ended at once).
  const std::string file = (dir / "held" / "inner" / "data.txt").string();
  // The shell opens the file as descriptor 3 and then becomes sleep through exec, so the child's
  // id stays the same and the file stays open.
  Child ours =
      *spawn({.program = "/bin/sh", .args = {"-c", "exec 3< '" + file + "'; exec sleep 600"}, .out = Stdio::null()});
  const std::string pid_file = (dir / "stray.pid").string();
  // The subshell also becomes sleep, so $! names the process that holds the file. Waiting for the
  // outer shell ensures that the id has been written and that the sleeper has lost its parent,
  // which is why it no longer counts as a descendant.
  ASSERT_EQ(spawn({.program = "/bin/sh",
                   .args = {"-c", "(exec 3< '" + file + "'; exec sleep 600) & echo $! > '" + pid_file + "'"},
                   .out = Stdio::null()})
                ->wait()
                .value_or(-1),
            0);
  const auto stray = static_cast<std::uint32_t>(std::stoul(morvik::testing::read_file(pid_file)));
  const auto child = static_cast<std::uint32_t>(ours.pid());
  // Ids can wrap around, so the later process need not have the higher one; sorting matches the
  // ascending order of the answer.
  std::vector<FileHolder> expected{{child, "sleep", true}, {stray, "sleep", false}};
  std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
  // Each shell holds the file from its redirection on and is named sleep only once it has run it.
  std::vector<FileHolder> found;
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       found != expected && std::chrono::steady_clock::now() < until;) {
    found = file_holders(dir / "held");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(found, expected);
  EXPECT_EQ(file_holders(dir / "beside"), std::vector<FileHolder>{});
  ::kill(static_cast<pid_t>(stray), SIGKILL);
  ours.signal(SIGKILL);
  (void)ours.wait();
}

}  // namespace
}  // namespace morvik::platform
