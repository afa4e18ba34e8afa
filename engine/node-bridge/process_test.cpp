/*
 * Runs real `node` scripts through run_process and checks which ProcessRun alternative comes back,
 * so `node` and `sleep` have to be on the PATH. Each script is handed over by run_node with its
 * own deadline and the default limits otherwise. Where a script starts a grandchild, it prints
 * that process's id, which the test reads back with pid_in and watches with gone_by to see that
 * nothing of the run outlives it. The last test checks the program lookup itself and needs no
 * `node`.
 */
#include "engine/node-bridge/process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/process.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;
using morvik::testing::TempDir;
using morvik::testing::write_file;
using Clock = std::chrono::steady_clock;

// Only the timeout is set, so the 32 MiB output cap and the 2 s drain after exit keep their
// defaults; the tests below count on both.
ProcessRun run_node(const TempDir& dir, std::string_view script, std::chrono::seconds timeout) {
  return run_process("node", {"-e", std::string(script)}, dir.path(), ProcessLimits{.timeout = timeout});
}

// Waits until no process has the id, at most until `until`.
bool gone_by(pid_t pid, Clock::time_point until) {
  // The id is looked up before the clock, so even an `until` already in the past gets one look.
  while (platform::process_exists(pid)) {
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// stol stops at the newline the scripts print after the id, and throws when there is no digit, so
// missing output ends the test instead of giving a wrong id.
pid_t pid_in(const std::string& text) { return static_cast<pid_t>(std::stol(text)); }

TEST(NodeRunner, CapturesWhatTheChildPrintsAndItsExitCode) {
  TempDir dir;
  struct Case {
    std::string_view label;
    std::string_view script;
    std::string out;
    std::string err;
    int code;
  };
  // 0xff is never valid in UTF-8 and the final 0xc3 lacks its second byte, so each becomes EF BF
  // BD. The expected text is split into two literals because a `b` straight after \xBD would be
  // read as another hex digit. The signal row expects 128 + 15 = 143, and canonical() is there
  // because process.cwd() gives the path with links resolved.
  for (const Case& c : std::initializer_list<Case>{
           {"silent", "", "", "", 0},
           {"both streams and a code", "process.stdout.write('a\\n'); process.stderr.write('b'); process.exit(7)",
            "a\n", "b", 7},
           {"invalid UTF-8", "process.stdout.write(Buffer.from([0x61, 0xff, 0x62, 0xc3]))",
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD",
            "", 0},
           {"a signal", "process.kill(process.pid, 'SIGTERM'); setTimeout(() => {}, 5000)", "", "", 128 + 15},
           {"the working folder and the lock variable",
            "process.stdout.write(process.cwd() + ' ' + process.env.GIT_OPTIONAL_LOCKS)",
            fs::canonical(dir.path()).string() + " 0", "", 0},
       }) {
    SCOPED_TRACE(c.label);
    const ProcessRun run = run_node(dir, c.script, std::chrono::seconds(20));
    const auto* finished = std::get_if<ProcessFinished>(&run);
    ASSERT_NE(finished, nullptr);
    EXPECT_EQ(finished->out, c.out);
    EXPECT_EQ(finished->err, c.err);
    EXPECT_EQ(finished->exit_code, c.code);
  }
}

TEST(NodeRunner, StopsTheWholeRunAtTheDeadline) {
  TempDir dir;
  const auto started = Clock::now();
  const ProcessRun run = run_node(dir,
                                  "const c = require('child_process').spawn('sleep', ['60'], {stdio: 'inherit'});"
                                  "process.stdout.write(c.pid + '\\n'); setTimeout(() => {}, 60000)",
                                  std::chrono::seconds(1));
  const auto* timed_out = std::get_if<ProcessTimedOut>(&run);
  ASSERT_NE(timed_out, nullptr);
  // With inherited stdio the `sleep` is a second process on the same pipes; left alone it would
  // live for 60 s. The 3.5 s are counted from before the start, so they include the 1 s deadline.
  const pid_t grandchild = pid_in(timed_out->out);
  EXPECT_TRUE(gone_by(grandchild, started + std::chrono::milliseconds(3500)));
}

TEST(NodeRunner, AGrandchildHoldingThePipesDoesNotHoldTheAnswer) {
  TempDir dir;
  const auto started = Clock::now();
  const ProcessRun run = run_node(dir,
                                  "const c = require('child_process').spawn('sleep', ['60'], {stdio: 'inherit'});"
                                  "c.unref(); process.stdout.write(c.pid + '\\n')",
                                  std::chrono::seconds(30));
  // `node` exits at once while `sleep` keeps the pipes open, so reading ends through the 2 s
  // drain. The 3.5 s bound lies far below both the 30 s deadline and the 60 s sleep, so waiting
  // for either would fail here.
  EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(2500 + 1000));
  const auto* finished = std::get_if<ProcessFinished>(&run);
  ASSERT_NE(finished, nullptr);
  EXPECT_EQ(finished->exit_code, 0);
  EXPECT_TRUE(gone_by(pid_in(finished->out), Clock::now() + std::chrono::seconds(2)));
}

TEST(NodeRunner, StopsARunThatPrintsPastTheCap) {
  TempDir dir;
  // Each stream is offered 40 writes of 1 MiB, 40 MiB against the cap of 32 MiB.
  const ProcessRun run = run_node(dir,
                                  "const b = Buffer.alloc(1 << 20, 120);"
                                  "for (let i = 0; i < 40; i++) { process.stdout.write(b); process.stderr.write(b); }",
                                  std::chrono::seconds(60));
  EXPECT_TRUE(std::holds_alternative<ProcessOverflowed>(run));
}

TEST(NodeRunner, FindsProgramsInAbsoluteSearchFoldersOnly) {
  TempDir dir;
  write_file(dir / "node", "#!/bin/sh\necho planted\n");
  fs::permissions(dir / "node", fs::perms::owner_all);
  write_file(dir / "bin/node", "#!/bin/sh\necho trusted\n");
  // The lookup takes executable files only, so without this permission the script would be passed
  // over.
  fs::permissions(dir / "bin/node", fs::perms::owner_all);
  const std::string bin = (dir / "bin").string();
  // A relative entry would name the working folder, which may be the repository being examined.
  EXPECT_EQ(resolve_trusted_program("node", (":.:bin:" + bin).c_str()), dir / "bin/node");
  EXPECT_EQ(resolve_trusted_program("node", ":."), std::nullopt);
  EXPECT_EQ(resolve_trusted_program("node", "/no/such/folder"), std::nullopt);

  // Only the start of the reason is compared, since the rest is the error's own text.
  const ProcessRun run = run_process("no-such-program-morvik", {}, dir.path(), {.timeout = std::chrono::seconds(5)});
  const auto* not_started = std::get_if<ProcessNotStarted>(&run);
  ASSERT_NE(not_started, nullptr);
  EXPECT_TRUE(not_started->reason.starts_with("no-such-program-morvik: ")) << not_started->reason;
}

}  // namespace
}  // namespace morvik::engine
