/*
 * Drives the route's reader with real child processes, whose output a shell script or `cat`
 * produces, and checks the outcome through the session's journal and its locked route state.
 * Messages go in through c2_send, wait in the queue while a turn runs, and reach the child's input
 * as the reader meets the end of each turn. The first test runs the reader on a second thread,
 * because it has to close the agent's input while the reading goes on; the next two call it
 * directly. The last test calls end_turn alone, with no process behind the session.
 */
#include "ide/c2/route_reader.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "ide/c2/c2_payload.hpp"
#include "ide/c2/session_messages.hpp"
#include "platform/process.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

// The kinds and fields of the journal's events, without their numbers and times.
std::vector<std::string> journal_of(StructuredSession& session) {
  // Takes the journal lock itself, so a caller must not be holding it. Each line is copied into a
  // string before the lock is let go, since the views refer to text the journal holds.
  std::vector<std::string> lines;
  const std::scoped_lock hold(session.journal_lock);
  // Cuts at the last `"kind"` of the line; an event without one would make substr throw
  // std::out_of_range.
  for (const std::string_view line : session.journal) lines.emplace_back(line.substr(line.rfind("\"kind\"")));
  return lines;
}

// A scripted agent on the structured route: it ends the turn it was in, then answers every user
// line it reads (kept in `got`) with a reply and the end of a turn, among lines that are no
// messages at all.
TEST(RouteReader, EachTurnEndWritesTheNextQueuedMessageUntilTheQueueIsEmptyAndTheEndOfOutputEndsTheSession) {
  testing::TempDir dir;
  platform::Command command;
  command.program = "/bin/sh";
  command.args = {"-c",
                  "echo 'not json'; echo '{\"type\":\"result\",\"subtype\":\"success\"}'; "
                  "while IFS= read -r line; do printf '%s\\n' \"$line\" >> '" +
                      (dir / "got").string() +
                      "'; echo '{\"type\":\"assistant\"}'; echo '[1]'; echo '{\"type\":\"result\"}'; done"};
  command.in = platform::Stdio::pipe();
  command.out = platform::Stdio::pipe();
  auto child = platform::spawn(command);
  ASSERT_TRUE(child);

  C2Sessions sessions;
  auto session = std::make_shared<StructuredSession>();
  session->id = "c-1";
  *session->input.pipe.lock_anyway() = std::move(child->stdin_pipe());
  sessions.lock_anyway()->emplace("c-1", session);
  // With a turn marked as running, both sends below have to wait in the queue. The script's first
  // `result` line ends this turn, but it stays in the pipe until the reader starts, so it cannot
  // come too early.
  session->route.lock_anyway()->turn_running = true;
  ASSERT_TRUE(c2_send(sessions, "c-1", ToSend{"two", FromPerson{}, SendMode::queue}));
  ASSERT_TRUE(c2_send(sessions, "c-1", ToSend{"three", FromSession{"s-7"}, SendMode::queue}));
  ASSERT_EQ(session->route.lock_anyway()->queue.size(), 2u);

  std::thread reader(read_route_output, std::ref(*session), std::move(child->stdout_pipe()));
  {
    // Twelve events bring the session to idle: two queued messages, the first turn's usage, four
    // for each message (delivered, working, the `[1]` line, usage) and the idle status, so 2 + 1 +
    // 2 * 4 + 1. The thirteenth, `stopped`, comes only after the input is closed below.
    std::unique_lock hold(session->journal_lock);
    ASSERT_TRUE(session->journal_changed.wait_for(hold, std::chrono::seconds(10),
                                                  [&] { return session->journal.size() == 12; }));
  }
  {
    const auto route = session->route.lock_anyway();
    EXPECT_FALSE(route->turn_running);
    EXPECT_FALSE(route->turn_started);
    EXPECT_TRUE(route->queue.empty());
  }
  // Closing the input makes the script's `read` fail, which ends its loop and with it the output;
  // without this the join would not return. It has to follow the wait above, because a message
  // still in the queue needs an open input to be written to.
  session->input.pipe.lock_anyway()->reset();
  reader.join();
  (void)child->wait();

  EXPECT_EQ(testing::read_file(dir / "got"),
            R"({"type":"user","message":{"role":"user","content":[{"type":"text","text":"two"}]}})"
            "\n"
            R"({"type":"user","message":{"role":"user","content":[{"type":"text","text":"[from s-7] three"}]}})"
            "\n");
  // Each turn's end tells what it used (here nothing is said), and a line of no known kind is kept
  // as the agent's system message.
  const std::string turn =
      R"("kind":"turn-usage","tokens":{"unknown":"Claude Code did not say what the turn used."},"seconds":0})";
  const std::string raw = R"("kind":"message","role":"system","text":"[1]","state":"delivered","ref":""})";
  // `not json` and the bare `assistant` message leave no event, while `[1]`, which is valid JSON,
  // does.
  EXPECT_EQ(journal_of(*session),
            (std::vector<std::string>{
                R"("kind":"message","role":"person","text":"two","state":"queued","ref":"m1"})",
                R"("kind":"message","role":"agent","text":"[from s-7] three","state":"queued","ref":"m2"})",
                turn,
                R"("kind":"message","role":"person","text":"two","state":"delivered","ref":"m1"})",
                R"("kind":"status","state":"working"})",
                raw,
                turn,
                R"("kind":"message","role":"agent","text":"[from s-7] three","state":"delivered","ref":"m2"})",
                R"("kind":"status","state":"working"})",
                raw,
                turn,
                R"("kind":"status","state":"idle"})",
                R"("kind":"status","state":"stopped"})",
            }));
  EXPECT_TRUE(session->route.lock_anyway()->ended);
  // The send still answers with a value, whose state is `refused`, and not with an error.
  EXPECT_EQ(c2_send(sessions, "c-1", ToSend{"four", FromPerson{}, SendMode::queue})->state, "refused");
}

TEST(RouteReader, ALineThatIsNotUtf8EndsTheReadingAndTheSessionWithASentence) {
  platform::Command command;
  command.program = "/bin/sh";
  // `\377` is the byte 0xFF, which never occurs in UTF-8. `exec sleep 30` keeps the output open
  // after it, so the reader returns early because of that line and not because the output ended;
  // `exec` also makes the sleep the very process that SIGKILL reaches.
  command.args = {"-c", "printf '{\"type\":\"system\",\"subtype\":\"init\"}\\n\\377 lost\\n'; exec sleep 30"};
  command.out = platform::Stdio::pipe();
  auto child = platform::spawn(command);
  ASSERT_TRUE(child);
  StructuredSession session;
  session.route.lock_anyway()->turn_running = true;
  read_route_output(session, std::move(child->stdout_pipe()));
  (void)child->signal(SIGKILL);
  (void)child->wait();
  EXPECT_TRUE(session.route.lock_anyway()->ended);
  EXPECT_FALSE(session.route.lock_anyway()->turn_running);
  EXPECT_EQ(
      journal_of(session),
      (std::vector<std::string>{
          R"("kind":"ready"})",
          R"("kind":"error","code":"unreadable-output","text":"Claude Code wrote a line that is not valid UTF-8, )"
          R"(so the session stopped reading it and has ended.","retryable":false})",
          R"("kind":"status","state":"stopped"})",
      }));
}

TEST(RouteReader, ALineNestedPastTheCapIsPassedOverAndTheReadingGoesOn) {
  // A tool call whose input nests 100,000 lists deep: walking it would overflow the stack.
  testing::TempDir dir;
  constexpr std::size_t depth = 100'000;
  // The brackets alone take 200,000 bytes, more than Linux accepts in a single argument, so the
  // line goes through a file that `cat` prints. The `init` line after it gives the `ready` event
  // by which the test sees that the reading went on.
  testing::write_file(dir / "out", R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t1",)"
                                   R"("name":"Bash","input":{"command":)" +
                                       std::string(depth, '[') + std::string(depth, ']') + "}}]}}\n" +
                                       R"({"type":"system","subtype":"init"})" + "\n");
  platform::Command command;
  command.program = "/bin/cat";
  command.args = {(dir / "out").string()};
  command.out = platform::Stdio::pipe();
  auto child = platform::spawn(command);
  ASSERT_TRUE(child);
  StructuredSession session;
  read_route_output(session, std::move(child->stdout_pipe()));
  (void)child->wait();
  EXPECT_EQ(journal_of(session),
            (std::vector<std::string>{R"("kind":"ready"})", R"("kind":"status","state":"stopped"})"}));
}

TEST(RouteReader, AQueuedMessageThatCannotBeWrittenStaysAtTheFrontOfTheQueue) {
  StructuredSession session;
  session.route.lock_anyway()->turn_running = true;
  // Each lock_anyway here lasts for its own statement only: end_turn takes the route lock itself
  // and must find it free.
  session.route.lock_anyway()->queue = {{"m1", "one"}, {"m2", "two"}};
  end_turn(session);  // the input was never opened
  const auto route = session.route.lock_anyway();
  EXPECT_FALSE(route->turn_running);
  ASSERT_EQ(route->queue.size(), 2u);
  EXPECT_EQ(route->queue.front().ref, "m1");
  // The status is `idle` although two messages wait, because no turn was started, and m1 gets no
  // `delivered` event.
  EXPECT_EQ(journal_of(session), (std::vector<std::string>{R"("kind":"status","state":"idle"})"}));
}

}  // namespace
}  // namespace morvik::ide
