/*
 * Checks the two event calls through a fixture program, comparing the text of each answer and then
 * the set held in the program's record. Covered are partly granted lists, a missing grant, a
 * record that is gone and a set whose lock can no longer be taken. Refusals end with their cause
 * in brackets, and a call that returns no value reads as "nothing".
 */
#include "extensions-host/events_functions.hpp"

#include <gtest/gtest.h>

#include "extensions-host/extension_log.hpp"
#include "extensions-host/host_test_support.hpp"

namespace morvik::extensions {
namespace {

using testing::HostFixture;
using testing::ProgramFixture;
using wasm::component::Value;

constexpr char k_events[] = "morvik:extension/events";

Value kinds(std::initializer_list<const char*> names) {
  Value::Members out;
  for (const char* name : names) out.push_back(Value::text(name));
  return Value::members(std::move(out));
}

// Returns a copy, so the lock is let go before the caller compares. The lock result is used
// unchecked, so this is not for a poisoned set.
std::set<std::string> subscribed(const ProgramFixture& p) { return **p.record->subscriptions.lock(); }

TEST(EventsFunctions, ASubscriptionIsAllOrNothingAndKindsCompareByteForByte) {
  HostFixture f;
  Permissions g;
  g.events_subscribe = EventKinds{{"landed", "checkpoint"}, "why"};
  ProgramFixture p(f, g);
  struct Case {
    Value asked;
    std::string answer;
    std::set<std::string> after;
  };
  const std::vector<Case> cases = {
      {kinds({}), "ok", {}},
      {kinds({"landed", "rewound"}),
       "Tool was not granted the rewound events (it was granted: landed, checkpoint). (outside-scope)",
       {}},
      {kinds({"Landed"}),
       "Tool was not granted the Landed events (it was granted: landed, checkpoint). (outside-scope)",
       {}},
      {kinds({"landed", "checkpoint", "landed"}), "ok", {"landed", "checkpoint"}},
      {kinds({"landed"}), "ok", {"landed", "checkpoint"}},
  };
  // The cases share one program, so each starts from the set the last one left: asking for
  // `landed` alone at the end still leaves `checkpoint` in.
  for (const auto& c : cases) {
    EXPECT_EQ(p.answer(k_events, "subscribe", {c.asked}), c.answer);
    EXPECT_EQ(subscribed(p), c.after);
  }
  EXPECT_EQ(p.answer(k_events, "unsubscribe", {kinds({"checkpoint", "never-there"})}), "nothing");
  EXPECT_EQ(subscribed(p), std::set<std::string>{"landed"});

  // A program that fails is stopped, and what it subscribed to goes with it.
  f.host->running.lock().value()->emplace("pub.tool", p.record);
  report_program_failure(*f.host, p.record, {ErrorCause::failed, "it broke"});
  EXPECT_TRUE(subscribed(p).empty());

  // Once the record is gone the handle no longer locks. An empty list passes the grant check, so
  // the refusal comes from the handle alone.
  p.record.reset();
  EXPECT_EQ(p.answer(k_events, "subscribe", {kinds({})}), "It is stopping. (failed)");
  EXPECT_EQ(p.answer(k_events, "unsubscribe", {kinds({"landed"})}), "nothing");
}

TEST(EventsFunctions, WithoutTheGrantSubscribingIsRefusedAndUnsubscribingSaysNothing) {
  HostFixture f;
  ProgramFixture p(f);
  EXPECT_EQ(p.answer(k_events, "subscribe", {kinds({"landed"})}),
            "Tool was not granted events:subscribe; it would have to ask for it, and the person grant it. "
            "(not-granted)");
  EXPECT_EQ(p.answer(k_events, "unsubscribe", {kinds({"landed"})}), "nothing");
  EXPECT_TRUE(subscribed(p).empty());
}

TEST(EventsFunctions, APoisonedSetIsReportedAndLeftAsItWas) {
  HostFixture f;
  Permissions g;
  g.events_subscribe = EventKinds{{"landed"}, "why"};
  ProgramFixture p(f, g);
  try {
    auto held = p.record->subscriptions.lock();
    // Throwing while `held` is alive unwinds through the lock holder, which is what poisons the
    // set.
    throw std::runtime_error("a holder failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(p.answer(k_events, "subscribe", {kinds({"landed"})}), "Its subscriptions are unavailable. (failed)");
  EXPECT_EQ(p.answer(k_events, "unsubscribe", {kinds({"landed"})}), "nothing");
}

}  // namespace
}  // namespace morvik::extensions
