/*
 * Asks a `ScriptedLoop`, whose function decides each reply, and checks that answers, refusals and
 * silence reach the caller as they should. The last test leaves the calls aside and checks that
 * the process-wide loop slot is restored as nested scopes end.
 */
#include "ide/loop/ask_loop.hpp"

#include <gtest/gtest.h>

#include <future>

#include "ide/loop/scripted_loop_test.hpp"

namespace morvik::ide {
namespace {

using loop_host::HostCall;
using loop_host::HostCallKind;

// The name in the payload tells a script which case it is in; `name_in` reads it back on the
// loop's side.
HostCall brief_call(std::string name) {
  return {.kind = HostCallKind::orchestrator_brief,
          .payload = loop_host::OrchestratorRef{.orchestrator = std::move(name)}};
}

std::string name_in(const HostCall& call) { return std::get<loop_host::OrchestratorRef>(call.payload).orchestrator; }

TEST(AskLoop, TheLoopsAnswerAndItsOwnErrorTextComeBackAsTheyWereSent) {
  ScriptedLoop loop([](const HostCall& call) -> std::optional<LoopReply> {
    if (name_in(call) == "refuse") return std::unexpected(std::string("No seat called “refuse”; the loop knows main."));
    return loop_host::LoopAnswer{loop_host::LoopBrief{"brief of " + name_in(call)}};
  });
  const auto answer = ask_loop(*loop.sender(), brief_call("main"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(std::get<loop_host::LoopBrief>(*answer).brief, "brief of main");
  EXPECT_EQ(ask_loop(*loop.sender(), brief_call("refuse")).error(), "No seat called “refuse”; the loop knows main.");
  ASSERT_EQ(loop.calls().size(), 2u);
  EXPECT_EQ(loop.calls()[0].kind, HostCallKind::orchestrator_brief);
}

TEST(AskLoop, ALoopThatDropsTheReplyOrHasGoneHasStopped) {
  auto sender = std::shared_ptr<LoopSender>();
  {
    // An empty optional means no reply is sent, so the caller sees its reply channel close.
    ScriptedLoop silent([](const HostCall&) { return std::optional<LoopReply>(); });
    EXPECT_EQ(ask_loop(*silent.sender(), brief_call("main")).error(), "the loop has stopped");
    // Keeps the sender alive after its loop has ended, so the next call meets a loop that is gone,
    // not a destroyed sender.
    sender = silent.sender();
  }
  EXPECT_EQ(ask_loop(*sender, brief_call("main")).error(), "the loop has stopped");
}

TEST(AskLoop, CallersAskingAtOnceEachGetTheirOwnReply) {
  ScriptedLoop loop([](const HostCall& call) -> std::optional<LoopReply> {
    return loop_host::LoopAnswer{loop_host::LoopBrief{name_in(call)}};
  });
  // Declared after the loop, so it is destroyed first: futures from `std::async` wait for their
  // threads, which still use the loop.
  std::vector<std::future<std::string>> answers;
  for (int i = 0; i < 16; ++i)
    answers.push_back(std::async(std::launch::async, [&, i] {
      return std::get<loop_host::LoopBrief>(*ask_loop(*loop.sender(), brief_call("seat " + std::to_string(i)))).brief;
    }));
  // Each reply echoes its caller's name, so a reply given to the wrong caller shows up as a wrong
  // number.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(answers[i].get(), "seat " + std::to_string(i));
}

TEST(ProcessLoopSlot, AScopeOrAnAttachedLoopLastsUntilItEndsAndPutsBackWhatWasThere) {
  const auto nothing_back = [](const HostCall&) { return std::optional<LoopReply>(); };
  const auto before = process_loop_slot();
  {
    // Empties the slot first, so the checks do not depend on what the process had attached.
    ScopedProcessLoopSlot none(nullptr);
    EXPECT_EQ(process_loop_sender(), nullptr);
    {
      ScriptedLoop outer(nothing_back);
      outer.attach_to_process();
      {
        ScriptedLoop inner(nothing_back);
        inner.attach_to_process();
        EXPECT_EQ(process_loop_sender(), inner.sender());
      }
      EXPECT_EQ(process_loop_sender(), outer.sender());
    }
    // Back to the empty slot of the enclosing scope, not yet to what stood there before the test.
    EXPECT_EQ(process_loop_slot(), nullptr);
  }
  EXPECT_EQ(process_loop_slot(), before);
}

}  // namespace
}  // namespace morvik::ide
