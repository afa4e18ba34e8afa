/*
 * Checks the crash note from the bare text of its line up to real processes that panic. The first
 * tests call the formatting functions directly; the fixture's tests let a child process install
 * the note and panic, then read the log file from the parent. The child learns that file's path
 * from an environment variable, so what the parent counts is what really reached the file.
 */
#include "ide/app/crash_note.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "common/runtime/runtime.hpp"
#include "ide/app/dispatcher.hpp"
#include "ide/diagnostics/crash_report.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

// A log that does not exist yet reads as no lines, which lets the child poll it before the first
// note is written.
std::vector<std::string> lines_of(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  if (!std::filesystem::exists(file)) return lines;
  std::istringstream in(testing::read_file(file));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(CrashNote, TheLineNamesThePlaceTheMessageAndTheThread) {
  const std::optional<std::string> home = "/home/ann";
  struct Case {
    std::string what;
    std::string place;
    std::optional<std::string> thread;
    std::string want;
  };
  // The message limit is 600, so these 700 characters come out as 600 and an ellipsis.
  const std::string long_text(700, 'x');
  const std::vector<Case> cases = {
      {"index 3 out of range", "ide/a.cpp:7", "worker-1",
       R"x({"at":5,"kind":"crash","part":"ide/a.cpp:7","message":"index 3 out of range (thread worker-1)","count":1     })x"},
      {"boom", "ide/a.cpp:7", "main",
       R"x({"at":5,"kind":"crash","part":"ide/a.cpp:7","message":"boom (thread main)","count":1     })x"},
      {"boom", "/home/ann/src/x.cpp:9", std::nullopt,
       R"x({"at":5,"kind":"crash","part":"~/src/x.cpp:9","message":"boom","count":1     })x"},
      {long_text, "a.cpp:1", std::nullopt,
       R"x({"at":5,"kind":"crash","part":"a.cpp:1","message":")x" + std::string(600, 'x') +
           "\u2026\",\"count\":1     }"},
  };
  for (const auto& c : cases) EXPECT_EQ(crash_note_line(5, c.what, c.place, c.thread, home), c.want + "\n");
}

TEST(CrashNote, APanicCarriesItsOwnPlaceInTheSourceTree) {
  try {
    runtime::panic("broken invariant");
  } catch (const runtime::Panic& p) {
    // __LINE__ - 2 is the line of the panic call above, so the two must keep their distance.
    EXPECT_EQ(panic_place_text(p.where()), "ide/app/crash_note_test.cpp:" + std::to_string(__LINE__ - 2));
  }
}

// The crash note is installed once per process, and a forked copy of a process whose other threads
// were running ends badly, so each death test runs in a process of its own ("threadsafe"): the
// test starts again from the top there, and the log it writes is handed down in the environment.
class CrashNoteInProcess : public ::testing::Test {
 protected:
  static constexpr const char* k_log_variable = "MORVIK_CRASH_NOTE_TEST_LOG";
  void SetUp() override {
    style_ = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ::setenv(k_log_variable, log.c_str(), 0);  // the child's own run keeps its parent's
    // Reads back whichever path is in force: the parent gets its own, while the child, whose
    // TempDir differs, gets the parent's.
    log = std::getenv(k_log_variable);
  }
  // With the variable left set, the next test's SetUp would keep this test's path instead of its
  // own.
  void TearDown() override {
    ::unsetenv(k_log_variable);
    GTEST_FLAG_SET(death_test_style, style_);
  }
  testing::TempDir dir;
  std::filesystem::path log = dir / "diagnostics" / "log.jsonl";

 private:
  std::string style_;
};

TEST_F(CrashNoteInProcess, AThreadThatThrowsLeavesOneCrashLineBeforeTheProgramEnds) {
  const std::filesystem::path file = log;
  EXPECT_DEATH(
      {
        install_crash_note(std::make_shared<DiagnosticsLog>(file));
        std::thread([] {
          runtime::name_this_thread("worker-1");
          throw std::runtime_error("the queue ran dry");
        }).join();
      },
      "");
  const auto lines = lines_of(log);
  ASSERT_EQ(lines.size(), 1u);
  // A runtime_error knows no place of its own, so the part is the file of on_terminate. Only the
  // file is compared, not the line.
  EXPECT_NE(lines[0].find(R"x("kind":"crash","part":"ide/app/crash_note.cpp:)x"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(R"x("message":"the queue ran dry (thread worker-1)","count":1     })x"), std::string::npos)
      << lines[0];
  // The interface is offered that crash once.
  const auto marks = log.parent_path() / "sent.json";
  const auto offered = offer_crash_note(log, marks);
  ASSERT_TRUE(offered);
  EXPECT_EQ(offered->message, "the queue ran dry (thread worker-1)");
  EXPECT_FALSE(offer_crash_note(log, marks));
}

TEST_F(CrashNoteInProcess, PanicsOnSpawnedThreadsAndTasksAreNotedAndTheProgramGoesOn) {
  const std::filesystem::path file = log;
  // Four panics are expected: three on unnamed threads and one in a task that throws an int, which
  // has no message. The child polls until four lines are there or ten seconds have passed and
  // exits with 0 either way, so a lost note shows in the parent's count.
  EXPECT_EXIT(
      {
        install_crash_note(std::make_shared<DiagnosticsLog>(file));
        for (int i = 0; i < 3; ++i) runtime::spawn_thread("", [] { runtime::panic("same panic"); });
        {
          runtime::Runtime rt({.task_threads = 1, .blocking_threads = 1, .name = "rt"});
          rt.spawn([] { throw 42; });
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (lines_of(file).size() < 4 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  auto lines = lines_of(log);
  ASSERT_EQ(lines.size(), 4u);
  // The panics are logged in no fixed order and at different times. With a 13-digit time, the
  // first 20 characters are {"at":, the digits and the comma, so the sort compares from "kind" on.
  std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.substr(20) < b.substr(20); });
  int same = 0, task = 0;
  for (const auto& line : lines) {
    if (line.find(R"x("message":"same panic","count":1     })x") != std::string::npos &&
        line.find("crash_note_test.cpp:") != std::string::npos)
      ++same;
    if (line.find(R"x("message":"a panic with no message (thread rt-task-1)")x") != std::string::npos) ++task;
  }
  EXPECT_EQ(same, 3);
  EXPECT_EQ(task, 1);
}

}  // namespace
}  // namespace morvik::ide
