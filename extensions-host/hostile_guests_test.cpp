// Programs that loop, grow, recurse, fault, refuse or lie, run under shortened limits beside a
// calm one: each is stopped with its sentence, its log line, its event and its reason, while the
// host (and the calm program) carry on.

#include <gtest/gtest.h>

#include "extensions-host/extension_log.hpp"
#include "extensions-host/host_test_support.hpp"
#include "extensions-host/loading.hpp"
#include "extensions-host/program_thread.hpp"
#include "extensions-host/wasm/component_bytes_test_support.hpp"

namespace morvik::extensions {
namespace {

using namespace std::chrono_literals;
using testing::Guest;
using testing::HostFixture;

// The branch goes back to the loop's head for ever. The constant after it is never reached, but
// gives the body the i32 that run_action and realloc must leave to validate.
const std::string k_loop = "(loop $l (br $l)) (i32.const 0)";

// Refused as it is made, before its start runs; stopped in its start; stopped in an action.
enum class Trigger { make, load, run };

// One hostile program and how it must end. The trigger picks the branch of the test that runs it,
// and says with cause make up the expected error; when says is empty the cause is not looked at.
struct Row {
  std::string label;
  Guest guest;
  HostLimits limits;
  Trigger trigger;
  std::string says;  // "" for a row whose program goes on
  ErrorCause cause;
  // Added to the guest's own memory, so 8 here makes nine.
  int extra_memories = 0;
  // Names of the made component spelt otherwise, in this order (each pair of one length).
  std::vector<std::pair<std::string, std::string>> renames = {};
};

// The default fuel is large enough that a loop given 200ms is ended by the clock. The small fuel
// row turns this round: 100,000 units run out long before its 10s.
HostLimits limits(std::chrono::nanoseconds call_time, std::uint64_t fuel = 4'000'000'000) {
  HostLimits l;
  l.call_time = call_time;
  l.request_time = 200ms;
  l.fuel_per_call = fuel;
  return l;
}

TEST(HostileGuests, EachIsStoppedInItsOwnWordsAndTheHostCarriesOn) {
  // The numbers sit right at the limits. A guest starts with 2 pages of 64 KiB, so growing by 1022
  // gives 1024 pages, exactly 64 MiB, and 1023 goes one page over. The table's first grow returns
  // its old size 0 and the next must return -1, or the guest answers with an error. The looping
  // allocator is met only in the action, whose string arguments need guest memory; start takes
  // none. The address 0x7ffffff0 lies far beyond the guest's 131072 bytes.
  const std::vector<Row> rows = {
      {"an endless loop",
       {.run_action = k_loop},
       limits(200ms),
       Trigger::run,
       "Hostile ran longer than its 0.2 s and was stopped.",
       ErrorCause::timed_out},
      {"small fuel",
       {.run_action = k_loop},
       limits(10s, 100'000),
       Trigger::run,
       "Hostile used up its computation for one call and was stopped.",
       ErrorCause::timed_out},
      {"memory to exactly the limit",
       {.run_action = "(drop (memory.grow (i32.const 1022))) (call $ok_text (i32.const 64) (i32.const 4))"},
       limits(10s),
       Trigger::run,
       "",
       ErrorCause::failed},
      {"memory a page past the limit",
       {.run_action = "(drop (memory.grow (i32.const 1023))) (call $ok_text (i32.const 64) (i32.const 4))"},
       limits(10s),
       Trigger::run,
       "Hostile needed more memory than its 64 MiB and was stopped.",
       ErrorCause::too_large},
      {"unbounded recursion",
       {.run_action = "(drop (call $deep (i32.const 0))) (call $ok_unit)",
        .extra = "(func $deep (param i32) (result i32) (call $deep (i32.add (local.get 0) (i32.const 1))))"},
       limits(10s),
       Trigger::run,
       "Hostile stopped with a fault: call stack exhausted.",
       ErrorCause::failed},
      {"a table grown to 100,000 and one more",
       {.run_action = R"((if (result i32)
           (i32.and (i32.eqz (table.grow $t (ref.null func) (i32.const 100000)))
                    (i32.eq (table.grow $t (ref.null func) (i32.const 1)) (i32.const -1)))
           (then (call $ok_text (i32.const 64) (i32.const 4)))
           (else (call $err (i32.const 6) (i32.const 80) (i32.const 6)))))",
        .extra = "(table $t 0 funcref)"},
       limits(10s),
       Trigger::run,
       "",
       ErrorCause::failed},
      {"nine memories", {}, limits(10s), Trigger::make, "it would make more than 8 memories", ErrorCause::failed, 8},
      {"a start that refuses",
       {.start = "(call $err (i32.const 3) (i32.const 80) (i32.const 6))"},
       limits(10s),
       Trigger::load,
       "no key",
       ErrorCause::refused},
      {"a looping allocator",
       {.realloc = k_loop},
       limits(200ms),
       Trigger::run,
       "Hostile ran longer than its 0.2 s and was stopped.",
       ErrorCause::timed_out},
      {"a result outside memory",
       {.run_action = "(i32.const 0x7ffffff0)"},
       limits(10s),
       Trigger::run,
       "Hostile stopped: a value lies outside the program's memory",
       ErrorCause::failed},
      {"a start that is a type, not a function",
       {},
       limits(10s),
       Trigger::make,
       "instance export `morvik:extension/guest` does not have export `start`",
       ErrorCause::failed,
       0,
       {{"start", "begin"}, {"event", "start"}}},
      {"a string that is not UTF-8",
       {.run_action = "(i32.store8 (i32.const 200) (i32.const 0xff)) (call $ok_text (i32.const 200) (i32.const 1))"},
       limits(10s),
       Trigger::run,
       "Hostile stopped: a string is not valid UTF-8",
       ErrorCause::failed},
  };
  // The calm program takes slot 0 with every default, so the guest of row i is component i + 1.
  std::vector<Guest> guests = {Guest{}};
  for (const auto& r : rows) guests.push_back(r.guest);
  const auto components = testing::guest_components(guests);

  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.label);
    // A new host, folder and recorder for each row, so the single event expected below can only
    // come from this row.
    HostFixture f(row.limits);
    // A copy, because the two steps below alter the component.
    auto component = components[i + 1];
    if (row.extra_memories) component = wasm::testing::with_extra_memories(component, row.extra_memories);
    // The order of the pairs counts: start becomes begin first, which frees the name for event to
    // take. The other way round, the new start would be renamed as well.
    for (const auto& [from, to] : row.renames) component = wasm::testing::with_name_replaced(component, from, to);
    f.install("pub.calm", "Calm", components[0]);
    f.install("pub.hostile", "Hostile", component);
    ASSERT_TRUE(load_extension(f.host, "pub.calm"));

    // Displayed as the sentence with its cause in brackets, as in "no key (refused)".
    const HostError failure{row.cause, row.says};
    // These programs are turned down before any of their code runs, so there is no failure event
    // to check and the row ends here, once the calm program has answered.
    if (row.trigger == Trigger::make) {
      const auto loaded = load_extension(f.host, "pub.hostile");
      EXPECT_EQ(loaded.error(), "Hostile could not be started: Hostile stopped: " + display_host_error(failure));
      EXPECT_TRUE(f.services->calls().events.empty()) << "a program that never ran does not fail";
      EXPECT_FALSE(find_running_extension(*f.host, "pub.hostile"));
      EXPECT_EQ(run_program_action(*f.host, "pub.calm", "act", std::nullopt, "{}").value(), "done");
      continue;
    }
    // Here the start did run and gave its own refusal, so the error lacks the "Hostile stopped:"
    // of the branch above, and the log and event checks below apply too.
    if (row.trigger == Trigger::load) {
      const auto loaded = load_extension(f.host, "pub.hostile");
      ASSERT_FALSE(loaded);
      EXPECT_EQ(loaded.error(), "Hostile could not be started: " + display_host_error(failure));
    } else {
      // Loading has to succeed, which shows that the fault comes from the action and not from the
      // start.
      ASSERT_TRUE(load_extension(f.host, "pub.hostile"));
      const auto answer = run_program_action(*f.host, "pub.hostile", "act", std::nullopt, "{}");
      // Staying within a limit is no failure: the default text at address 64 comes back, the
      // program is still running, and the failure checks are skipped.
      if (row.says.empty()) {
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(*answer, "done");
        EXPECT_TRUE(find_running_extension(*f.host, "pub.hostile"));
        continue;
      }
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), display_host_error(failure));
    }
    // The newline in the searched text makes sure the log line ends right after the cause.
    EXPECT_NE(f.log("pub.hostile").find("failed: " + display_host_error(failure) + "\n"), std::string::npos)
        << f.log("pub.hostile");
    const auto calls = f.services->calls();
    // Asserted, not just expected, because the lines below read the first event.
    ASSERT_EQ(calls.events.size(), 1u);
    EXPECT_EQ(calls.events[0].kind, "extension-failed");
    EXPECT_EQ(calls.events[0].label, "pub.hostile");
    EXPECT_EQ(calls.events[0].summary, "Hostile (pub.hostile) failed and was stopped: " + display_host_error(failure));
    EXPECT_FALSE(find_running_extension(*f.host, "pub.hostile"));
    // A later call is turned away with the id and the bare sentence, without the cause: the
    // refusing start gives "pub.hostile has stopped: no key".
    EXPECT_EQ(run_program_action(*f.host, "pub.hostile", "act", std::nullopt, "{}").error(),
              "pub.hostile has stopped: " + row.says);
    // The calm program shares the host and its limits, so its answer shows that stopping the other
    // one left it working.
    EXPECT_EQ(run_program_action(*f.host, "pub.calm", "act", std::nullopt, "{}").value(), "done");
  }
}

TEST(HostileGuests, AProgramTurnedOffMidCallIsAnsweredAndLivesUntilItsStop) {
  const auto components = testing::guest_components({Guest{.run_action = k_loop}});
  // With 10s for a call, the clock cannot end the loop before the flag is set after 100ms.
  HostFixture f(limits(10s));
  f.install("pub.hostile", "Hostile", components[0]);
  ASSERT_TRUE(load_extension(f.host, "pub.hostile"));
  // Held across the call so that the identity check below compares with this very record, and so
  // that its flags can still be read.
  const auto program = find_running_extension(*f.host, "pub.hostile");
  // The action blocks the test's thread, so the flag must come from another. Keep assertions that
  // return early out of the stretch before the join: destroying a thread that is still joinable
  // ends the whole process.
  std::thread turn_off([&] {
    std::this_thread::sleep_for(100ms);
    program->turned_off->store(true);
  });
  const auto answer = run_program_action(*f.host, "pub.hostile", "act", std::nullopt, "{}");
  turn_off.join();
  EXPECT_EQ(answer.error(), "Hostile was turned off. (refused)");
  EXPECT_EQ(find_running_extension(*f.host, "pub.hostile"), program) << "a turned-off program is not a failed one";
  EXPECT_TRUE(f.services->calls().events.empty());
  // Once the caller has its answer the program must no longer count as busy, although its loop was
  // cut short.
  EXPECT_FALSE(program->busy->load());
  const auto stopped = unload_extension(*f.host, "pub.hostile");
  EXPECT_EQ(stopped, (UnloadOutcome{true, false, true}));
}

TEST(HostileGuests, AStopThatLoopsIsEndedAfterAboutASecond) {
  // Only the stop loops; start keeps its default, so the program loads normally and the time
  // measured is that of the unload.
  const auto components = testing::guest_components({Guest{.stop = "(loop $l (br $l))"}});
  HostFixture f(limits(10s));
  f.install("pub.hostile", "Hostile", components[0]);
  ASSERT_TRUE(load_extension(f.host, "pub.hostile"));
  const auto began = std::chrono::steady_clock::now();
  const auto stopped = unload_extension(*f.host, "pub.hostile");
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_EQ(stopped, (UnloadOutcome{true, false, true}));
  // The lower bound shows that the stop was given its time and not cut off at once; it leaves
  // 100ms of slack under a second.
  EXPECT_GE(took, 900ms);
  // Staying under k_stop_wait, and far under the 10s call limit, shows that the stop has a shorter
  // limit of its own.
  EXPECT_LT(took, std::chrono::milliseconds(k_stop_wait));
  EXPECT_TRUE(f.services->calls().events.empty()) << "whatever the stop did, nothing is reported";
}

}  // namespace
}  // namespace morvik::extensions
