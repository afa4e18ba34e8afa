/*
 * Exercises sending and journal reading against a real child process, so that the exact bytes on
 * the agent's input can be compared with the answers, the queue and the journal. Most tests build
 * a Rig, send through it and then look at the session's own state. No output reader runs, so a
 * turn that a send starts goes on for the rest of the test, and closing the child's input is the
 * last step before its file is read.
 */
#include "ide/c2/session_messages.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <thread>

#include "common/json/read.hpp"
#include "ide/c2/c2_payload.hpp"
#include "platform/process.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

using Json = nlohmann::ordered_json;

// A structured session whose agent is a child that keeps every line it reads in `got`.
struct Rig {
  // Declared first and so destroyed last, after the child that writes into it.
  morvik::testing::TempDir dir;
  C2Sessions sessions;
  std::shared_ptr<StructuredSession> session = std::make_shared<StructuredSession>();
  std::optional<platform::Child> child;

  // Starts `cat` on a pipe, gives the pipe's writing end to the session and registers the session
  // as c-1 by hand, without `c2_start` and its threads.
  Rig() {
    platform::Command command;
    command.program = "/bin/sh";
    command.args = {"-c", "cat > '" + (dir / "got").string() + "'"};
    command.in = platform::Stdio::pipe();
    auto started = platform::spawn(command);
    if (!started) throw std::runtime_error("could not start the agent");
    child.emplace(std::move(*started));
    *session->input.pipe.lock_anyway() = std::move(child->stdin_pipe());
    session->id = "c-1";
    sessions.lock_anyway()->emplace("c-1", session);
  }
  // What the agent read, once its input is closed.
  std::string received() {
    // Closing the pipe gives `cat` its end of input, and waiting for its exit makes the file
    // complete before it is read. Every later send through this rig fails to write.
    session->input.pipe.lock_anyway()->reset();
    (void)child->wait();
    return morvik::testing::read_file(dir / "got");
  }
  std::vector<std::string> journal() {
    std::vector<std::string> lines;
    // Cuts each line down to its part from "kind" on, so that expectations need not repeat the
    // event's number.
    for (const std::string_view line : session->journal) lines.emplace_back(line.substr(line.rfind("\"kind\"")));
    return lines;
  }
  // Gives one comparable string for both outcomes: the answer's JSON, or "error " and the route
  // error's JSON.
  std::string send(std::string_view text, MessageSender from, SendMode mode) {
    auto sent = c2_send(sessions, "c-1", ToSend{std::string(text), std::move(from), mode});
    if (!sent) return "error " + route_error_text(sent.error());
    return json::write_text(*sent);
  }
};

// The order of the sends matters: the first finds the session idle and starts the turn, and the
// later ones meet a busy session, each mode taking its own way.
TEST(SessionMessages, IdleSteerQueueAndInterruptReachTheAgentInOrderAndAreJournalled) {
  Rig rig;
  EXPECT_EQ(rig.send("one", FromPerson{}, SendMode::queue), R"({"state":"delivered","position":0,"reason":null})")
      << "idle: at once, whatever the mode";
  EXPECT_EQ(rig.send("two", FromLoop{}, SendMode::steer),
            R"({"state":"delivered","position":0,"reason":"Claude Code takes it in at its next step"})");
  EXPECT_EQ(rig.send("three", FromSession{"s-7"}, SendMode::queue),
            R"({"state":"queued","position":1,"reason":"it waits for the turn to end"})");
  EXPECT_EQ(rig.send("four", FromPerson{}, SendMode::queue),
            R"({"state":"queued","position":2,"reason":"it waits for the turn to end"})");
  EXPECT_EQ(rig.send("five \"quoted\"", FromSession{"s-7"}, SendMode::interrupt),
            R"({"state":"delivered","position":0,"reason":null})");
  // Set by hand, since nothing here reads the agent's output and notices an end.
  rig.session->route.lock_anyway()->ended = true;
  EXPECT_EQ(rig.send("six", FromPerson{}, SendMode::queue),
            R"({"state":"refused","position":0,"reason":"the session has ended"})");

  // This guard lives to the end of the test; `received` below takes only the input pipe's lock, so
  // the two do not block each other.
  const auto route = rig.session->route.lock_anyway();
  EXPECT_EQ(route->message_counter, 5u) << "a refused send takes no number";
  ASSERT_EQ(route->queue.size(), 2u);
  EXPECT_EQ(route->queue[0].ref, "m3");
  EXPECT_EQ(route->queue[0].words, "[from s-7] three");
  EXPECT_EQ(route->queue[1].ref, "m4");
  EXPECT_TRUE(route->turn_running);
  EXPECT_TRUE(route->turn_started);

  // Messages three and four are missing because queued messages are not written while the turn
  // runs; the interrupt request stands directly before message five.
  EXPECT_EQ(
      rig.received(),
      R"({"type":"user","message":{"role":"user","content":[{"type":"text","text":"one"}]}})"
      "\n"
      R"({"type":"user","message":{"role":"user","content":[{"type":"text","text":"two"}]}})"
      "\n"
      R"({"type":"control_request","request_id":"interrupt-m5","request":{"subtype":"interrupt"}})"
      "\n"
      R"({"type":"user","message":{"role":"user","content":[{"type":"text","text":"[from s-7] five \"quoted\""}]}})"
      "\n");
  const std::vector<std::string> journal = rig.journal();
  // Three delivered messages give a message and a status each, two queued ones a message each, and
  // the refused one nothing: 3 * 2 + 2 = 8.
  ASSERT_EQ(journal.size(), 8u);
  EXPECT_EQ(journal[0], R"("kind":"message","role":"person","text":"one","state":"delivered","ref":"m1"})");
  EXPECT_EQ(journal[1], R"("kind":"status","state":"working"})");
  EXPECT_EQ(journal[2], R"("kind":"message","role":"system","text":"two","state":"delivered","ref":"m2"})");
  EXPECT_EQ(journal[4], R"("kind":"message","role":"agent","text":"[from s-7] three","state":"queued","ref":"m3"})");
  EXPECT_EQ(journal[5], R"("kind":"message","role":"person","text":"four","state":"queued","ref":"m4"})");
  // Numbers start at 1, so the event at index 7 has number 8.
  EXPECT_EQ(Json::parse(rig.session->journal[7])["seq"], 8u);
}

// The sink is handed every event in the journal's order with no lock of the session held, whether
// the message was delivered, queued or the event recorded by itself: another thread may read the
// journal while the sink runs.
TEST(SessionMessages, TheSinkIsHandedEachEventInOrderWhileTheJournalIsFree) {
  Rig rig;
  std::vector<std::uint64_t> seqs;
  std::vector<bool> free;
  rig.session->sink = [&](const C2Recorded& event) {
    seqs.push_back(event.seq);
    bool taken = false;
    // The lock is tried from another thread because a thread that already holds a plain mutex may
    // not try it again; joining keeps the probe within the sink's call.
    std::thread([&] {
      taken = rig.session->journal_lock.try_lock();
      if (taken) rig.session->journal_lock.unlock();
    }).join();
    free.push_back(taken);
  };
  (void)rig.send("one", FromPerson{}, SendMode::queue);
  (void)rig.send("two", FromPerson{}, SendMode::queue);
  record_route_event(*rig.session, c2::Ready{});
  // The first send gives a message and a status, the second is queued and gives one message, and
  // the event recorded directly is the fourth.
  EXPECT_EQ(seqs, (std::vector<std::uint64_t>{1, 2, 3, 4}));
  EXPECT_EQ(free, std::vector<bool>(4, true));
}

TEST(SessionMessages, AFailedWriteUsesItsNumberAndChangesNothingElse) {
  Rig rig;
  rig.received();  // the agent's input is closed
  EXPECT_EQ(rig.send("one", FromPerson{}, SendMode::steer),
            R"(error {"code":"unknown-session","text":"the session has ended"})");
  // The number was taken before the write failed, while the turn and the journal below show no
  // trace of the message.
  EXPECT_EQ(rig.session->route.lock_anyway()->message_counter, 1u);
  EXPECT_FALSE(rig.session->route.lock_anyway()->turn_running);
  EXPECT_TRUE(rig.session->journal.empty());
  const auto unknown = c2_send(rig.sessions, "c-9", ToSend{"x", FromPerson{}, SendMode::queue});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(route_error_text(unknown.error()), R"({"code":"unknown-session","text":"no session `c-9`"})");
}

TEST(SessionMessages, TheMessageReadsAsAnObjectOrAThreeElementArray) {
  struct Row {
    std::string_view text;
    std::string_view read;  // the message written back as an array, or the reader's error
  };
  // Writes the mode as its enumerator's number: steer 0, queue 1, interrupt 2.
  const auto back = [](const ToSend& s) {
    std::string from = std::holds_alternative<FromPerson>(s.from) ? "person"
                       : std::holds_alternative<FromLoop>(s.from) ? "loop"
                                                                  : "session " + std::get<FromSession>(s.from).session;
    return s.text + "|" + from + "|" + std::to_string(static_cast<int>(s.mode));
  };
  // The first row also shows that an unknown field is skipped and that empty text is accepted.
  // Columns count from 1 up to where reading stopped: the missing `mode` is noticed at the closing
  // brace, the 32nd character, and the repeated `text` at the end of its second key, the 21st.
  for (const Row& row : std::initializer_list<Row>{
           {R"({"text": "", "from": "person", "mode": "queue", "other": 1})", "|person|1"},
           {R"(["hi", {"session": "s-2"}, "interrupt"])", "hi|session s-2|2"},
           {R"({"text": "hi", "from": "loop", "mode": "steer"})", "hi|loop|0"},
           {R"({"text": "hi", "from": "person"})", "missing field `mode` at line 1 column 32"},
           {R"({"text": "hi", "text": "again", "from": "person", "mode": "steer"})",
            "duplicate field `text` at line 1 column 21"},
           {R"({"text": "hi", "from": "robot", "mode": "steer"})",
            "unknown variant `robot`, expected one of `person`, `session`, `loop` at line 1 column 30"},
           {R"({"text": "hi", "from": "person", "mode": "later"})",
            "unknown variant `later`, expected one of `steer`, `queue`, `interrupt` at line 1 column 48"},
       }) {
    const auto read = json::read_text<ToSend>(row.text);
    EXPECT_EQ(read ? back(*read) : read.error(), row.read) << row.text;
  }
  // An array one element short is refused rather than given a default mode, and a bare number is
  // neither form.
  EXPECT_FALSE(json::read_text<ToSend>(R"(["hi", "person"])"));
  EXPECT_FALSE(json::read_text<ToSend>("7"));
}

TEST(SessionMessages, TheJournalIsReadAfterAGivenNumberSoEachEventIsSeenOnce) {
  Rig rig;
  rig.send("one", FromPerson{}, SendMode::queue);
  rig.send("two", FromPerson{}, SendMode::queue);  // delivered and working, then queued
  const auto all = c2_events(rig.sessions, "c-1", 0);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->next, 3u);
  std::vector<std::uint64_t> seqs;
  for (const json::Raw& e : all->events) seqs.push_back(Json::parse(e.text)["seq"].get<std::uint64_t>());
  EXPECT_EQ(seqs, (std::vector<std::uint64_t>{1, 2, 3}));
  // `since` itself is left out: after 2 only event 3 comes back, with the same text as in the full
  // page.
  const auto later = c2_events(rig.sessions, "c-1", 2);
  ASSERT_TRUE(later);
  ASSERT_EQ(later->events.size(), 1u);
  EXPECT_EQ(later->events[0].text, all->events[2].text);
  const auto none = c2_events(rig.sessions, "c-1", all->next);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->events.empty());
  EXPECT_EQ(none->next, 3u);
  const auto unknown = c2_events(rig.sessions, "c-9", 0);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(route_error_text(unknown.error()), R"({"code":"unknown-session","text":"no session `c-9`"})");
  (void)rig.received();
}

}  // namespace
}  // namespace morvik::ide
