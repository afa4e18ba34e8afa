/*
 * Pins the text of the `c2-event` payload and the path an event takes from a session to its
 * listeners. The first test writes sample events of each kind through c2_event_payload and
 * compares the lines with a golden file per kind, which it can also rewrite. The second records
 * events on a real StructuredSession whose sink is emit_c2_event over an Emitter and a LoopSlot.
 * It compares what the windows hear with the journal, then follows the loop's copies while its
 * channel is empty, full and gone. Its steps build on one another: every recorded event adds to
 * the counts checked later.
 */
#include "ide/c2/c2_payload.hpp"

#include <gtest/gtest.h>

#include <map>

#include "ide/c2/structured_session.hpp"
#include "ide/loop/loop_message.hpp"
#include "ide/loop/loop_slot.hpp"
#include "ide/state/events.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

using Json = nlohmann::ordered_json;

// Holds session, seq, time and route fixed, so that a kind's golden lines differ by its own keys
// and by the profile. Without a profile the payload has no such key; the first `starting` case is
// the one that passes one.
C2Event event(C2Kind kind, std::optional<std::string> profile = std::nullopt) {
  return C2Event{"s20250101-000000-7-3", 12,
                 "2025-01-01T00:00:05Z", C2Route{AgentVendor::claude, RouteKind::structured, "2.1.4"},
                 std::move(profile),     std::move(kind)};
}

// Every kind with the variants of its payload that differ in shape, one line each in
// testdata/c2-event/<kind>.jsonl.
std::map<std::string, std::vector<C2Event>> cases() {
  // The three parts add up to the first number: 200 + 300 + 700 = 1200.
  KnownTokens split{1200, 340, InputParts{200, 300, 700}};
  return {
      {"starting",
       {event(c2::Starting{OwnWorktreePlace{"atlas"}, "/wt/atlas/claude-1", "morvik/claude-1"}, "review"),
        event(c2::Starting{SharedWorktreePlace{"atlas", "g1"}, "/wt/g1", std::nullopt}),
        event(c2::Starting{CheckoutPlace{"atlas", true}, "/src/atlas", "main"}),
        event(c2::Starting{FolderPlace{"/tmp/scratch"}, "/tmp/scratch", std::nullopt})}},
      {"ready", {event(c2::Ready{})}},
      {"message",
       {event(c2::Message{MessageRole::person, "Fix the \"login\" bug\n", MessageState::queued, "m1"}),
        event(c2::Message{MessageRole::agent, "Done.", MessageState::delivered, "m2"}),
        event(c2::Message{MessageRole::system, "", MessageState::delivered, ""})}},
      {"reasoning-summary", {event(c2::ReasoningSummary{"Looking at the tests first."})}},
      {"plan", {event(c2::Plan{{{"Read the code", "done"}, {"Write the fix", "doing"}}}), event(c2::Plan{})}},
      {"tool-call",
       {event(c2::ToolCall{
            "t1", "Edit", "edit src/a.ts", json::Raw{R"({"file":"src/a.ts","old":1.5,"n":[1,null]})"}, {"src/a.ts"}}),
        event(c2::ToolCall{"t2", "Bash", "ls", json::Raw{}, {}})}},
      {"tool-result", {event(c2::ToolResult{"t1", true, "edited"}), event(c2::ToolResult{"t2", false, "exit 1"})}},
      {"permission-request",
       {event(c2::PermissionRequest{"p1",
                                    "Bash",
                                    "rm -rf build",
                                    c2::RequestRisk::look_carefully,
                                    "removes files",
                                    AllowOnce{},
                                    {"allowOnce", "no"},
                                    {"build"},
                                    {"README.md"}}),
        event(c2::PermissionRequest{"p2", "Write", "write x", c2::RequestRisk::safe, "", DecideForMe{}, {}, {}, {}}),
        event(c2::PermissionRequest{
            "p3", "Write", "write y", c2::RequestRisk::caution, "w", AnswerNo{"not now"}, {}, {}, {}}),
        event(c2::PermissionRequest{"p4", "Read", "read z", c2::RequestRisk::unread, "r", ForThisHelper{}, {}, {}, {}}),
        event(c2::PermissionRequest{
            "p5", "Read", "read z", c2::RequestRisk::safe, "r", AlwaysInThisRepository{}, {}, {}, {}})}},
      {"permission-answered",
       {event(c2::PermissionAnswered{"p1", AllowOnce{}, ByPerson{}}),
        event(c2::PermissionAnswered{"p2", AnswerNo{"too risky"}, ByRule{"no-rm"}}),
        event(c2::PermissionAnswered{"p3", AlwaysInThisRepository{}, ByGrant{"g-7"}})}},
      {"turn-usage",
       {event(c2::TurnUsage{Knowable<KnownTokens>::of(split), 42, 91000, 200000}),
        event(c2::TurnUsage{Knowable<KnownTokens>::of(KnownTokens{10, 2, std::nullopt}), 3, std::nullopt, 200000}),
        event(c2::TurnUsage{Knowable<KnownTokens>::not_known("no usage line"), 0, std::nullopt, std::nullopt})}},
      {"changes",
       {event(c2::Changes{{"src/a.ts", "src/b.ts"}, Knowable<std::string>::of("abc123")}),
        event(c2::Changes{{}, Knowable<std::string>::not_known("not a git folder")})}},
      {"status",
       {event(c2::Status{WorkState::working}), event(c2::Status{WorkState::waiting_for_person}),
        event(c2::Status{WorkState::idle}), event(c2::Status{WorkState::paused}),
        event(c2::Status{WorkState::stopped})}},
      {"usage",
       {event(c2::Usage{"ann@example.com", Knowable<std::string>::of("max"),
                        Knowable<Json>::of(Json::parse(R"({"used":0.25})")), Knowable<std::string>::of("5h"),
                        "statusline"}),
        event(c2::Usage{"", Knowable<std::string>::not_known("signed out"), Knowable<Json>::not_known("unread"),
                        Knowable<std::string>::not_known("unread"), "none"})}},
      {"limit",
       {event(c2::Limit{"ann", Knowable<std::string>::of("3pm")}),
        event(c2::Limit{"ann", Knowable<std::string>::not_known("not said")})}},
      {"checkpoint", {event(c2::Checkpoint{"refs/morvik/cp/1", "before the fix"})}},
      {"error",
       {event(c2::Error{"overloaded", "Try again later.", true}), event(c2::Error{"auth", "Sign in.", false})}},
      {"exited",
       {event(c2::Exited{Knowable<std::int32_t>::of(-1), true}),
        event(c2::Exited{Knowable<std::int32_t>::not_known("killed by signal 9"), false})}},
  };
}

TEST(C2Payload, EveryKindMatchesItsGoldenFile) {
  // Read from the source tree, so that a rewrite changes the files kept with the code.
  const auto folder = testing::source_dir() / "ide/c2/testdata/c2-event";
  const auto all = cases();
  // A kind added to C2Kind without an entry in cases() fails here. So does a name entered twice,
  // since the map keeps one entry for each key and comes out one short.
  EXPECT_EQ(all.size(), std::variant_size_v<C2Kind>);
  for (const auto& [kind, events] : all) {
    std::string lines;
    // One payload a line works because JSON escapes line breaks inside strings: the message ending
    // in a newline still takes a single line.
    for (const auto& e : events) lines += c2_event_payload(e) + "\n";
    // With the variable set, to whatever value, the file is written before it is read, so the
    // comparison below then passes on the new text. Read the changed files before keeping them.
    if (std::getenv("MORVIK_WRITE_GOLDEN")) testing::write_file(folder / (kind + ".jsonl"), lines);
    EXPECT_EQ(lines, testing::read_file(folder / (kind + ".jsonl"))) << kind;
    // Holds the map's key to the payload's own `kind` word. This check does not depend on the
    // golden file, so it still tells something in a run that rewrites it.
    for (const auto& e : events) EXPECT_EQ(Json::parse(c2_event_payload(e))["kind"], kind);
  }
}

// The payload written once as the event is recorded is what the journal keeps and every window is
// told; the loop gets an event of its own, which outlives the session it came from.
TEST(C2Payload, TheSinkTellsEveryWindowTheJournalledPayloadAndCopiesToTheLoopOnlyWhileOneIsAttached) {
  // Declared before the emitter, whose callback refers to it, so that it is destroyed after
  // everything that could still call that callback.
  std::vector<std::string> sent;
  auto emitter = std::make_shared<Emitter>(
      [&](std::string_view name, std::string payload) { sent.push_back(std::string(name) + " " + payload); });
  // Nothing is attached yet, so the first event goes to the window alone.
  auto loop = std::make_shared<LoopSlot>();
  auto session = std::make_unique<StructuredSession>();
  session->id = "s20250101-000000-7-3";
  session->route_info = C2Route{AgentVendor::claude, RouteKind::structured, "2.1.4 (Claude Code)"};
  session->profile = "a reviewer of long names";
  // The sink has to be in place before the first event is recorded, since that event is expected
  // in `sent`.
  session->sink = emit_c2_event(emitter, forward_to_loop(loop));
  record_route_event(*session, c2::Ready{});
  ASSERT_EQ(sent.size(), 1u);
  // The window's text is compared with the journal's entry itself, so a payload written a second
  // time in another form would show.
  EXPECT_EQ(sent[0], "c2-event " + std::string(session->journal[0]));
  EXPECT_EQ(Json::parse(session->journal[0])["seq"], 1u);

  // Room for two messages; the drop count below rests on this number.
  auto [tx, rx] = sync::Channel<LoopMessage>::bounded(2);
  loop->attach(std::make_shared<LoopSender>(LoopSender{tx}));
  record_route_event(*session, c2::Message{MessageRole::agent, "A reply long enough to be kept apart", {}, {}});
  // No wait is needed, because the copy is sent within record_route_event, on this thread. Taking
  // it out also leaves both places of the channel free for the events that follow.
  auto copy = rx.try_recv();
  ASSERT_TRUE(copy);
  // A string of its own, because the journal goes with the session and this text is compared after
  // that.
  const std::string journalled(session->journal[1]);
  EXPECT_EQ(sent.back(), "c2-event " + journalled);

  // A loop that does not keep up: the copies past its channel's room are dropped and counted, and
  // the sink never waits; every window is still told.
  for (int n = 0; n < 5; ++n) record_route_event(*session, c2::Ready{});
  // Two of the five events fit into the emptied channel, so 5 - 2 = 3 are dropped. The event
  // recorded before the loop was attached is not among them.
  EXPECT_EQ(loop->dropped_events(), 3u);
  // One ready, one message and five more ready events: 1 + 1 + 5 = 7.
  EXPECT_EQ(sent.size(), 7u);
  // Takes out the two events that did fit, so that the channel is not full when its receiver goes.
  while (rx.try_recv()) {
  }

  { auto gone = std::move(rx); }
  record_route_event(*session, c2::Ready{});  // the loop has gone: the window still hears of it
  EXPECT_EQ(sent.size(), 8u);
  // Still 3: an event for a loop that has gone does not count as dropped.
  EXPECT_EQ(loop->dropped_events(), 3u);

  // Ends the session and its journal before the copy is read, so a copy that still pointed into
  // them would be reading freed memory.
  session.reset();
  const C2Event& copied = std::get<C2Event>(copy->content);
  // The ready event before it had seq 1; numbering goes on whether or not a loop is attached.
  EXPECT_EQ(copied.seq, 2u);
  // Writing the copied C2Event gives the same text as the journal took from the event while it was
  // being recorded.
  EXPECT_EQ(c2_event_payload(copied), journalled);
}

}  // namespace
}  // namespace morvik::ide
