#include "ide/sessions/programs_at_work.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <future>
#include <mutex>
#include <string>

#include "platform/process.hpp"
#include "platform/process_table.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;

// A session id of this test program's own: copies of it run at once never take each other's
// processes for their sessions'.
const std::string k_run = std::to_string(::getpid());
std::string session(const std::string& name) { return name + "-" + k_run; }

bool running(std::uint32_t pid, std::uint64_t started) {
  const auto p = platform::read_process(pid);
  return p && p->alive() && p->started == started;
}

// A group whose leader has gone while a member it started ignores SIGTERM and runs on, as an
// agent's tool run left behind: {leader, its start, the member}. The session's mark is `mark`, none
// for a group that is no session's.
struct LeftGroup {
  std::uint32_t leader = 0;
  std::uint64_t started = 0;
  std::uint32_t member = 0;
  std::optional<platform::ProcessHandle> hold;  // ends the member whatever the test finds

  explicit LeftGroup(const std::string& mark = "",
                     const std::string& script = "trap '' TERM; sleep 600 & echo $!; exec sleep 0.1") {
    platform::Command command{.program = "/bin/sh", .args = {"-c", script}};
    if (!mark.empty()) command.env_set = {{"MORVIK_SESSION", mark}};
    command.out = platform::Stdio::pipe();
    command.grouping = platform::Grouping::new_process_group;
    auto child = platform::spawn(command);
    if (!child) return;
    leader = static_cast<std::uint32_t>(child->pid());
    if (const auto p = platform::read_process(leader)) started = p->started;
    std::string out;
    char buffer[64];
    for (ssize_t n;
         out.find('\n') == std::string::npos && (n = ::read(child->stdout_pipe().get(), buffer, sizeof buffer)) > 0;)
      out.append(buffer, static_cast<std::size_t>(n));
    member = static_cast<std::uint32_t>(std::stoul(out));
    hold = platform::ProcessHandle::open(member);
    (void)child->wait();
  }
  ~LeftGroup() {
    if (hold) hold->signal(SIGKILL);
  }
};

// An id and start time of a process that has ended: a run that is gone.
std::pair<std::uint32_t, std::uint64_t> gone_run() {
  platform::Command command{.program = "/bin/true"};
  auto child = platform::spawn(command);
  const auto pid = static_cast<std::uint32_t>(child->pid());
  const auto p = platform::read_process(pid);
  (void)child->wait();
  return {pid, p ? p->started : 1};
}

void write_run_file(const stdfs::path& data, std::pair<std::uint32_t, std::uint64_t> owner, const std::string& text) {
  testing::write_file(
      data / "programs-at-work" / (std::to_string(owner.first) + "-" + std::to_string(owner.second) + ".json"), text);
}

// What a start finds, once what it left going behind it is over too; `told` receives what it told.
ProgramsLeft settle(const stdfs::path& data, std::vector<std::string>* told = nullptr,
                    std::chrono::milliseconds wait = std::chrono::seconds(1)) {
  auto sentences = std::make_shared<std::vector<std::string>>();
  auto mutex = std::make_shared<std::mutex>();
  auto done = std::make_shared<std::promise<void>>();
  SettleOptions options;
  options.wait = wait;
  options.tell = [sentences, mutex](const std::string& sentence) {
    const std::lock_guard lock(*mutex);
    sentences->push_back(sentence);
  };
  options.settled = [done] { done->set_value(); };
  ProgramsLeft found = settle_programs_left(data, options);
  EXPECT_EQ(done->get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  const std::lock_guard lock(*mutex);
  if (told) *told = *sentences;
  return found;
}

std::string program_line(const std::string& session, std::uint32_t pid, std::uint64_t started) {
  return R"({"session":")" + session + R"(","label":"Lister","pid":)" + std::to_string(pid) + R"(,"group":)" +
         std::to_string(pid) + R"(,"started":)" + std::to_string(started) + "}";
}

// What a gone run left is settled by how it is found: what still carries a program's mark is
// ended, a program of which nothing runs is told as ended with the program, and a living process
// that now has a recorded id with another start time (and no mark) is another program's, left
// alone. The run's file goes once settled.
TEST(ProgramsLeft, WhatAGoneRunLeftIsEndedOrToldAsEndedAndNothingElseIsTouched) {
  testing::TempDir dir;
  LeftGroup left(session("s-left"));
  ASSERT_NE(left.member, 0u);
  ASSERT_TRUE(running(left.member, platform::read_process(left.member)->started));
  const auto ended_group = gone_run();
  // A program that now has an id a run recorded, with a start the recorded one did not have.
  platform::Command other_command{.program = "/bin/sleep", .args = {"600"}};
  auto other = platform::spawn(other_command);
  ASSERT_TRUE(other);
  const auto self = platform::read_process(static_cast<std::uint32_t>(other->pid()));
  ASSERT_TRUE(self);
  struct Reap {
    platform::Child& child;
    ~Reap() {
      child.signal(SIGKILL);
      (void)child.wait();
    }
  } reap{*other};
  const std::string boot = platform::boot_id();
  const auto owner = gone_run();
  write_run_file(dir.path(), owner,
                 R"({"boot":")" + boot + R"(","programs":[)" +
                     program_line(session("s-left"), left.leader, left.started) + "," +
                     program_line(session("s-gone"), ended_group.first, ended_group.second) + "," +
                     program_line(session("s-reused"), self->pid, self->started + 1) + "]}");

  const ProgramsLeft found = settle(dir.path());
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found.at(session("s-left")).found, ProgramLeft::Found::ended_now);
  EXPECT_FALSE(
      running(left.member, platform::read_process(left.member) ? platform::read_process(left.member)->started : 0))
      << "the member outlived the start";
  EXPECT_EQ(found.at(session("s-gone")).found, ProgramLeft::Found::ended);
  EXPECT_EQ(found.at(session("s-reused")).found, ProgramLeft::Found::ended);
  EXPECT_TRUE(running(self->pid, self->started)) << "another program's process was taken for the recorded one";
  EXPECT_TRUE(stdfs::is_empty(dir / "programs-at-work"));

  EXPECT_EQ(program_left_sentence(found.at(session("s-left")), "Lister"),
            "Lister was still running after the IDE last closed; this start ended it.");
  EXPECT_EQ(program_left_sentence(found.at(session("s-gone")), "Lister"),
            "Lister ended with the IDE when it last closed.");
}

// The file of a run that still runs (a second program on the same data folder) is its own: its
// programs are neither looked at nor ended, and after another boot nothing of an earlier one runs.
TEST(ProgramsLeft, ARunThatStillRunsKeepsItsProgramsAndAnotherBootsAreEnded) {
  testing::TempDir dir;
  LeftGroup left(session("s-mine"));
  ASSERT_NE(left.member, 0u);
  const auto member_started = platform::read_process(left.member)->started;
  const auto self = platform::read_process(static_cast<std::uint32_t>(::getpid()));
  ASSERT_TRUE(self);
  write_run_file(dir.path(), {self->pid, self->started},
                 R"({"boot":")" + platform::boot_id() + R"(","programs":[)" +
                     program_line(session("s-mine"), left.leader, left.started) + "]}");
  write_run_file(
      dir.path(), gone_run(),
      R"({"boot":"another-boot","programs":[)" + program_line(session("s-before"), left.leader, left.started) + "]}");

  const ProgramsLeft found = settle(dir.path());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found.at(session("s-before")).found, ProgramLeft::Found::ended);
  EXPECT_TRUE(running(left.member, member_started)) << "a running program's own were ended";
  EXPECT_TRUE(stdfs::exists(dir / "programs-at-work" /
                            (std::to_string(self->pid) + "-" + std::to_string(self->started) + ".json")));
}

// A file that is no run's list of programs, or names what no session's program is, is not acted
// on: set aside where no later start reads it, and told. What a sound entry beside a wrong one
// names runs on.
TEST(ProgramsLeft, AFileThatNamesWhatNoSessionsProgramIsIsSetAsideToldAndNotActedOn) {
  LeftGroup left(session("s-beside"));
  ASSERT_NE(left.member, 0u);
  const auto member_started = platform::read_process(left.member)->started;
  const std::string boot = platform::boot_id();
  const std::string beside = program_line(session("s-beside"), left.leader, left.started);
  // Ids no process has: a wrong entry is never looked for, whatever it names.
  struct Case {
    std::string label, text, told;
  };
  const std::string too_large = R"({"boot":")" + boot + R"(","programs":[)" + beside + "]}" +
                                std::string(static_cast<std::size_t>(k_programs_at_work_file_limit), ' ');
  for (const Case& c : std::initializer_list<Case>{
           {"not json", "not json", "does not read as a run's programs ("},
           {"larger than a run writes", too_large, "is larger than any run writes (over 1 MiB)"},
           {"a group it does not lead", R"({"session":"s-x","label":"L","pid":4000000,"group":4000001,"started":5})",
            "names process 4000000 in group 4000001, a group it does not lead"},
           {"no start", R"({"session":"s-x","label":"L","pid":4000000,"group":4000000,"started":0})",
            "names process 4000000 without its start time"},
           {"no session", R"({"session":"","label":"L","pid":4000000,"group":4000000,"started":5})",
            "names a program without its session"},
       }) {
    SCOPED_TRACE(c.label);
    testing::TempDir dir;
    const auto owner = gone_run();
    const std::string text = c.text.starts_with("{\"session\"")
                                 ? R"({"boot":")" + boot + R"(","programs":[)" + beside + "," + c.text + "]}"
                                 : c.text;
    write_run_file(dir.path(), owner, text);
    const std::string name = std::to_string(owner.first) + "-" + std::to_string(owner.second) + ".json";
    std::vector<std::string> told;
    const ProgramsLeft found = settle(dir.path(), &told);
    EXPECT_TRUE(found.empty());
    EXPECT_TRUE(running(left.member, member_started)) << "a file set aside was acted on";
    EXPECT_FALSE(stdfs::exists(dir / "programs-at-work" / name));
    EXPECT_EQ(testing::read_file(dir / "programs-at-work" / (name + ".unreadable")), text);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].rfind((dir / "programs-at-work" / name).string() + " " + c.told, 0), 0u) << told[0];
    EXPECT_TRUE(told[0].ends_with(", so nothing it names was ended; it is kept as " +
                                  (dir / "programs-at-work" / (name + ".unreadable")).string() + "."))
        << told[0];
    // And no later start looks at it again.
    EXPECT_TRUE(settle(dir.path()).empty());
  }
}

// A program's process that, asked to end, starts another that leaves its group and parent is
// killed at the end of the wait; the one it started carries the mark too and is found and ended
// behind the start, which tells so once it is done.
TEST(ProgramsLeft, WhatAProgramStartsWhileItIsAskedToEndIsEndedBehindTheStartAndTold) {
  testing::TempDir dir;
  const stdfs::path forked = dir / "forked";
  const std::string member =
      "trap '(setsid sleep 600 & echo $! > " + forked.string() + ")' TERM; while :; do sleep 0.05; done";
  LeftGroup left(session("s-forks"),
                 "sh -c " + testing::shell_quoted(member) + " 2>/dev/null & echo $!; exec sleep 0.1");
  ASSERT_NE(left.member, 0u);
  write_run_file(dir.path(), gone_run(),
                 R"({"boot":")" + platform::boot_id() + R"(","programs":[)" +
                     program_line(session("s-forks"), left.leader, left.started) + "]}");
  // Time enough for the asked member to start another before it is killed, however loaded the machine.
  std::vector<std::string> told;
  const ProgramsLeft found = settle(dir.path(), &told, std::chrono::seconds(4));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found.at(session("s-forks")).found, ProgramLeft::Found::ended_now);
  EXPECT_TRUE(testing::process_gone(static_cast<int>(left.member)));
  ASSERT_TRUE(stdfs::exists(forked)) << "the member never started another";
  const int started_meanwhile = std::stoi(testing::read_file(forked));
  EXPECT_TRUE(testing::process_gone(started_meanwhile)) << "what the program started as it was asked to end runs on";
  EXPECT_EQ(told, std::vector<std::string>{"Lister was still running after the IDE last closed; this start ended it."});
  EXPECT_TRUE(stdfs::is_empty(dir / "programs-at-work"));
  if (!testing::process_gone(started_meanwhile)) ::kill(started_meanwhile, SIGKILL);
}

// This run's file holds its programs while they are at work and goes with the last of them.
TEST(ProgramsLeft, ARunsFileFollowsItsProgramsAndIsReadBackByTheNextStart) {
  testing::TempDir dir;
  ProgramsAtWork at_work(dir.path());
  at_work.add({"s1", "Shell · shop", 4000000, 4000000, 7});
  at_work.add({"s2", "Lister", 4000001, 4000001, 8});
  at_work.remove("s1");
  auto entries = testing::sh_ok("ls '" + (dir / "programs-at-work").string() + "'");
  const auto self = platform::read_process(static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ(entries, std::to_string(self->pid) + "-" + std::to_string(self->started) + ".json\n");
  const std::string text = testing::read_file(dir / "programs-at-work" / entries.substr(0, entries.size() - 1));
  EXPECT_NE(text.find(R"("session":"s2")"), std::string::npos) << text;
  EXPECT_EQ(text.find(R"("session":"s1")"), std::string::npos) << text;
  at_work.remove("s2");
  EXPECT_TRUE(stdfs::is_empty(dir / "programs-at-work"));
}

}  // namespace
}  // namespace morvik::ide
