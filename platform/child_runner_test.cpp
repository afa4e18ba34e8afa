/*
 * Runs real `sh` scripts through `spawn_child_captured` and checks the exit code, both outputs and
 * the exact failure sentences. Further tests pin down how a limit is written and that runs on many
 * threads do not hold each other up. The scripts come from `shell`, and files in a temporary
 * folder carry pids and a FIFO between the scripts and the test.
 */
#include "platform/child_runner.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <future>
#include <thread>

#include "testsupport/testsupport.hpp"

namespace morvik::platform {
namespace {

using namespace std::chrono_literals;
using morvik::testing::read_file;
using morvik::testing::sh_ok;
using morvik::testing::TempDir;

Command shell(std::string script) {
  Command command;
  command.program = "sh";
  command.args = {"-c", std::move(script)};
  return command;
}

TEST(SpawnChildCaptured, AnswersTheExitCodeAndBothOutputsWhateverTheCode) {
  struct Case {
    const char* script;
    std::uint32_t status;
    std::string_view out;
    std::string_view err;
  };
  // The last case ends by SIGTERM, so its status is 128 + 15 = 143. Its expected output is given
  // with a length of 3, because a plain C string would end at the zero byte and hide a truncated
  // capture.
  for (const auto& c :
       std::initializer_list<Case>{{"true", 0, "", ""},
                                   {"echo out; echo problem >&2; exit 1", 1, "out\n", "problem\n"},
                                   {"printf 'a\\0b'; kill -TERM $$", 143, std::string_view("a\0b", 3), ""}}) {
    auto run = spawn_child_captured(shell(c.script), 60s);
    ASSERT_TRUE(run.has_value()) << c.script << ": " << run.error();
    EXPECT_EQ(run->status, c.status) << c.script;
    EXPECT_EQ(run->stdout_bytes, c.out) << c.script;
    EXPECT_EQ(run->stderr_bytes, c.err) << c.script;
  }
  // Standard input is empty even when the command asked for something else.
  auto command = shell("cat; echo end");
  command.in = Stdio::inherit();
  EXPECT_EQ(spawn_child_captured(command, 60s)->stdout_bytes, "end\n");
}

TEST(SpawnChildCaptured, AProgramThatCannotStartIsNamedBySystemReason) {
  Command missing;
  missing.program = "morvik-no-such-program";
  auto run = spawn_child_captured(missing, 5s);
  ASSERT_FALSE(run.has_value());
  EXPECT_EQ(run.error(), "could not be started: No such file or directory (os error 2)");
}

TEST(SpawnChildCaptured, AChildPastItsLimitIsStoppedWithTheTimeOutSentence) {
  TempDir dir;
  // `$$` is the shell's pid and `exec` keeps it for the sleep, so the pid in the file is that of
  // the very process the limit must stop.
  auto run = spawn_child_captured(shell("echo $$ > " + (dir / "pid").string() + "; echo partial; exec sleep 300"), 1s);
  ASSERT_FALSE(run.has_value());
  EXPECT_EQ(run.error(), "it did not answer within 1 s, so it was stopped");
  const pid_t pid = std::atoi(read_file(dir / "pid").c_str());
  // Signal 0 only asks whether the pid exists. A killed but unreaped child would still be found,
  // so the failure shows that it was waited for too.
  EXPECT_NE(::kill(pid, 0), 0);  // killed and reaped

  auto at_once = spawn_child_captured(shell("exec sleep 300"), 0s);
  ASSERT_FALSE(at_once.has_value());
  EXPECT_EQ(at_once.error(), "it did not answer within 0 s, so it was stopped");
}

TEST(SpawnChildCaptured, LimitsAreWrittenAsShortDecimalSeconds) {
  struct Case {
    std::chrono::nanoseconds limit;
    const char* text;
  };
  // The odd nanosecond count shows the rounding to single precision, 1.234567891 to 1.2345679, and
  // the year shows that large values are written without an exponent.
  for (const auto& c : std::initializer_list<Case>{{3s, "3"},
                                                   {10s, "10"},
                                                   {2500ms, "2.5"},
                                                   {0s, "0"},
                                                   {100ms, "0.1"},
                                                   {std::chrono::nanoseconds(1'234'567'891), "1.2345679"},
                                                   {86400s * 365, "31536000"}}) {
    EXPECT_EQ(limit_seconds_text(c.limit), c.text) << c.limit.count();
  }
}

TEST(SpawnChildCaptured, ManyRunsAtOnceDoNotWaitForEachOthersDescendants) {
  TempDir dir;
  const auto gate = dir / "gate";
  sh_ok("mkfifo '" + gate.string() + "'");
  // One child leaves a grandchild behind that holds the child's pipes until the gate opens. Had any
  // other run's pipe leaked into it, that run would wait for the gate too.
  auto holder = std::async(std::launch::async, [&] {
    // The part in parentheses blocks opening the FIFO for reading, with the inherited output pipes
    // open, while the shell itself prints and exits at once.
    return spawn_child_captured(shell("(read line < '" + gate.string() + "') & echo started"), 60s);
  });
  std::vector<std::future<std::expected<CapturedOutput, std::string>>> runs;
  for (int i = 0; i < 16; ++i) {
    runs.push_back(std::async(std::launch::async, [i] {
      std::expected<CapturedOutput, std::string> last;
      // Stops at the first failed round, so `last` keeps that error for the check below.
      for (int round = 0; round < 4 && (round == 0 || last); ++round) {
        last = spawn_child_captured(shell("echo run-" + std::to_string(i)), 60s);
      }
      return last;
    }));
  }
  for (int i = 0; i < 16; ++i) {
    // Half the 60 s limit of a single run, so a run stuck behind the gate is noticed here before
    // its own time-out could end it.
    ASSERT_EQ(runs[i].wait_for(30s), std::future_status::ready) << "run " << i << " waited for the gate";
    auto run = runs[i].get();
    ASSERT_TRUE(run.has_value()) << run.error();
    EXPECT_EQ(run->stdout_bytes, "run-" + std::to_string(i) + "\n");
  }
  // The holder's own answer comes although the grandchild still holds the pipes.
  auto held = holder.get();
  ASSERT_TRUE(held.has_value()) << held.error();
  EXPECT_EQ(held->status, 0u);
  EXPECT_EQ(held->stdout_bytes, "started\n");
  // Opening the FIFO for writing releases the grandchild, which would otherwise stay blocked after
  // the test.
  sh_ok("echo open > '" + gate.string() + "'");
}

}  // namespace
}  // namespace morvik::platform
