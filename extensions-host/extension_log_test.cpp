/*
 * Checks the log line, the stop sentences and the failure report, with a fixed clock and hand-made
 * records in place of a running program. The first two tests are tables of cases followed by one
 * case at an edge: the exact rotation size, and a time limit with a fraction. The last puts a
 * record straight into the running table and reports failures against it and against an older one
 * with the same id.
 */
#include "extensions-host/extension_log.hpp"

#include <gtest/gtest.h>

#include "extensions-host/host_test_support.hpp"

namespace morvik::extensions {
namespace {

using namespace std::chrono_literals;
using morvik::testing::read_file;
using morvik::testing::write_file;

TEST(ExtensionLog, EachMessageIsOneCleanedLineAndTheLogMovesAsidePastOneMebibyte) {
  // The clock stands still, so each expected line can begin with the same 1700000000.
  const ManualClock clock(std::chrono::system_clock::time_point(1'700'000'000s));
  struct Case {
    std::string label;
    std::string message;
    std::string line;
  };
  std::string long_text(2500, 'x');
  std::string wide;
  // This letter takes two bytes in UTF-8, so the text has 2000 characters in 4000 bytes. That it
  // comes through whole shows that the limit counts characters.
  for (int i = 0; i < 2000; ++i) wide += "é";
  const Case cases[] = {
      {"tab, return and line feed", "a\tb\rc\nd", "a b c d"},
      {"DEL and C1 controls",
       "a\x7f"
       "b\xc2\x85"
       "c",
       "a b c"},
      {"2500 characters", long_text, std::string(2000, 'x')},
      {"2000 multi-byte characters", wide, wide},
      {"nothing", "", ""},
      {"bytes that are not UTF-8",
       "a\xff"
       "b",
       "a\xef\xbf\xbd"
       "b"},
  };
  for (const auto& c : cases) {
    // A new folder for each case, so the file read back holds that case's line and nothing else.
    morvik::testing::TempDir dir;
    append_extension_log(dir.path(), c.message, clock);
    EXPECT_EQ(read_file(dir / "log.txt"), "1700000000 " + c.line + "\n") << c.label;
  }

  morvik::testing::TempDir dir;
  // Exactly at the limit, which is not yet over it, so "kept" is still added to the same file. Its
  // line of 16 bytes brings the log to 1,048,592 bytes, and the next call therefore moves it
  // aside.
  const std::string full(k_log_rotation, 'o');
  write_file(dir / "log.txt", full);
  append_extension_log(dir.path(), "kept", clock);
  EXPECT_FALSE(std::filesystem::exists(dir / "log.old.txt")) << "exactly 1 MiB stays";
  append_extension_log(dir.path(), "moved", clock);
  EXPECT_EQ(read_file(dir / "log.old.txt"), full + "1700000000 kept\n");
  EXPECT_EQ(read_file(dir / "log.txt"), "1700000000 moved\n");
}

TEST(ExtensionLog, AStoppedCallIsPutIntoWordsFromItsStopReasonOrItsError) {
  // Only the name is set, so the 10 s and 64 MiB in the sentences below are the limits a new state
  // starts with.
  ProgramState state;
  state.name = "Tool";
  struct Case {
    StopReason reason;
    wasm::CallError error;
    HostError expected;
  };
  // Passed along with each of the set stop reasons. Its own words appear in none of those
  // sentences, which shows that a recorded reason goes before the engine's error.
  const wasm::CallError none{wasm::CallError::Kind::error, "out of time"};
  const Case cases[] = {
      {StopReason::out_of_time, none, {ErrorCause::timed_out, "Tool ran longer than its 10 s and was stopped."}},
      {StopReason::over_memory,
       none,
       {ErrorCause::too_large, "Tool needed more memory than its 64 MiB and was stopped."}},
      {StopReason::turned_off, none, {ErrorCause::refused, "Tool was turned off."}},
      {StopReason::none,
       {wasm::CallError::Kind::out_of_fuel, "all fuel consumed"},
       {ErrorCause::timed_out, "Tool used up its computation for one call and was stopped."}},
      {StopReason::none,
       {wasm::CallError::Kind::trap, "integer divide by zero"},
       {ErrorCause::failed, "Tool stopped with a fault: integer divide by zero."}},
      {StopReason::none,
       {wasm::CallError::Kind::error, "first line\nsecond line"},
       {ErrorCause::failed, "Tool stopped: first line"}},
      {StopReason::none,
       {wasm::CallError::Kind::error, ""},
       {ErrorCause::failed, "Tool stopped: for no reason it gave"}},
  };
  for (const auto& c : cases) {
    // One state serves all the cases, so a reason left standing would also spoil the sentences of
    // the later ones.
    state.stop_reason = c.reason;
    EXPECT_EQ(describe_program_stop(state, c.error), c.expected) << c.expected.says;
    EXPECT_EQ(state.stop_reason, StopReason::none) << "the reason is used up";
  }
  // A limit that is not a whole number of seconds, to show that the fraction is written and not
  // rounded away.
  state.limits.call_time = 1500ms;
  state.stop_reason = StopReason::out_of_time;
  EXPECT_EQ(describe_program_stop(state, none).says, "Tool ran longer than its 1.5 s and was stopped.");
}

TEST(ExtensionLog, AFailureReportForAProgramReplacedMeanwhileDoesNothing) {
  testing::HostFixture f;
  // The channels are here because the records cannot be built without them; nothing is sent
  // through them.
  auto [sender, receiver] = sync::Channel<ProgramRequest>::bounded(1);
  auto [marker_sender, marker] = sync::Channel<std::monostate>::unbounded();
  // The two records agree in id and name and differ only as objects, so the report has to tell
  // them apart by identity.
  const auto old_run = std::make_shared<RunningExtension>(sender, "pub.tool", "Tool",
                                                          std::make_shared<std::atomic<bool>>(false), marker);
  const auto new_run = std::make_shared<RunningExtension>(sender, "pub.tool", "Tool",
                                                          std::make_shared<std::atomic<bool>>(false), marker);
  // Entered by hand, as if the extension had been started again while the old run's failure was
  // still on its way.
  f.host->running.lock().value()->emplace("pub.tool", new_run);
  report_program_failure(*f.host, old_run, {ErrorCause::failed, "late"});
  EXPECT_EQ(find_running_extension(*f.host, "pub.tool"), new_run);
  EXPECT_TRUE(f.services->calls().events.empty());
  EXPECT_TRUE(f.host->last_failures.lock().value()->empty());

  // The same call with the record that is in the table goes through all the steps: out of the
  // table, registrations removed, reason remembered, event posted.
  report_program_failure(*f.host, new_run, {ErrorCause::timed_out, "Tool ran longer than its 10 s and was stopped."});
  EXPECT_FALSE(find_running_extension(*f.host, "pub.tool"));
  const auto calls = f.services->calls();
  ASSERT_EQ(calls.events.size(), 1u);
  EXPECT_EQ(calls.events[0].summary,
            "Tool (pub.tool) failed and was stopped: Tool ran longer than its 10 s and was stopped. (timed-out)");
  EXPECT_EQ(calls.removed_extensions, std::vector<std::string>{"pub.tool"});
  // The remembered reason is the plain sentence, without the "(timed-out)" that the event's
  // summary ends with.
  EXPECT_EQ(f.host->last_failures.lock().value()->at("pub.tool"), "Tool ran longer than its 10 s and was stopped.");
  // The test still holds the record, but the table no longer does, and that is what decides.
  report_program_failure(*f.host, new_run, {ErrorCause::failed, "twice"});
  EXPECT_EQ(f.services->calls().events.size(), 1u) << "a failure is reported once";
}

}  // namespace
}  // namespace morvik::extensions
