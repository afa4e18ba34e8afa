/*
 * Runs shell commands in terminals of a test rig and checks what each end leaves behind: the exit
 * message, the session record, the event line and the diagnostics note. Tests that read the logs
 * first wait for the listener's exit message; the exit-waiting thread announces it last, so
 * everything else is on disk by then. The note's wording and the line splitter are checked
 * directly, without a terminal.
 */
#include "ide/terminal/terminal_end.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "ide/terminal/terminal_test_support.hpp"
#include "platform/process_table.hpp"

namespace morvik::ide {
namespace {

using test::Listener;
using test::Rig;

nlohmann::json events_file(Rig& rig) {
  nlohmann::json lines = nlohmann::json::array();
  std::istringstream in(morvik::testing::read_file(rig.dir / "events.jsonl"));
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

std::optional<Session> record_of(Rig& rig, const std::string& id) { return find_session(*rig.sessions, id); }

TEST(EndingNote, NamesTheAppTheCodeAndWhatTheScreenSaidOnAQuickEnd) {
  // Both lines are trimmed, the blank one between them is skipped and the rest are joined with " /
  // ". The last full stop is dropped before the note adds its own, so the expected text ends in
  // one.
  const auto screen = [] { return std::string("  Error: no key.\n\n  Please sign in.  "); };
  struct Case {
    SessionRole role;
    std::optional<int> code;
    bool asked;
    std::int64_t seconds;
    std::function<std::string()> lines;
    std::optional<std::string> note;
  };
  // 25 seconds is past the limit for quoting the screen, while 10 is still within it. A start that
  // lies ahead of the clock (-7) counts as 0 seconds, and "Done..." loses all three dots before
  // one is put back. The last four give no note: a zero code, an end asked for, an unknown code
  // and a plain terminal.
  for (const Case& c : std::initializer_list<Case>{
           {SessionRole::agent, 2, false, 4, screen,
            "A helper's app (Claude Code) ended with exit code 2, 4 seconds after it started. Its screen said: "
            "Error: no key. / Please sign in."},
           {SessionRole::agent, 2, false, 25, screen,
            "A helper's app (Claude Code) ended with exit code 2, 25 seconds after it started."},
           {SessionRole::orchestrator, 1, false, 10, [] { return std::string(" \n "); },
            "An orchestrator's app (Claude Code) ended with exit code 1, 10 seconds after it started, saying "
            "nothing on its screen."},
           {SessionRole::agent, 3, false, -7, [] { return std::string("Done..."); },
            "A helper's app (Claude Code) ended with exit code 3, 0 seconds after it started. Its screen said: Done."},
           {SessionRole::agent, 0, false, 4, screen, std::nullopt},
           {SessionRole::agent, 2, true, 4, screen, std::nullopt},
           {SessionRole::agent, std::nullopt, false, 4, screen, std::nullopt},
           {SessionRole::terminal, 2, false, 4, screen, std::nullopt},
       }) {
    EXPECT_EQ(ending_note(c.role, AgentKind::claude, c.code, c.asked, c.seconds, c.lines), c.note);
  }
}

TEST(TerminalEnd, AQuickFailingHelperIsNotedLoggedAndTold) {
  Rig rig;
  Listener listener;
  // The start is set 4 seconds before the rig's present time, so the note reports 4 seconds and is
  // early enough to quote the screen.
  ASSERT_TRUE(rig.launch("s1", "printf 'Error: no key.\\r\\n\\r\\nPlease sign in.\\r\\n'; exit 2", listener.channel(),
                         SessionRole::agent, AgentKind::claude, rig.now() - 4));
  ASSERT_TRUE(listener.wait_for_exit());
  EXPECT_EQ(listener.messages().back(), (nlohmann::json{{"kind", "exit"}, {"code", 2}}));
  EXPECT_EQ(listener.count("exit"), 1u);

  const auto record = record_of(rig, "s1");
  ASSERT_TRUE(record);
  EXPECT_FALSE(record->live);
  EXPECT_EQ(record->exit_code, 2);
  // Nobody asked for a stop here, so it is the exit-waiting thread that took the entry out.
  EXPECT_FALSE(rig.terminals->terminals.lock_anyway()->contains("s1"));

  const auto events = events_file(rig);
  ASSERT_EQ(events.size(), 1u);
  // Both sides are parsed and dumped with sorted keys, so key order in the file does not matter,
  // but an extra field, such as the payload a stop adds, would fail.
  EXPECT_EQ(
      events[0].dump(),
      nlohmann::json::parse(R"({"at":1700000000,"kind":"session-ended","repository":")" + rig.dir.path().string() +
                            R"(","session":"s1","label":"Shell · s1","summary":"Shell · s1 ended with exit code 2."})")
          .dump());
  // The whole file is parsed as one JSON value, so a second note in it would make the parse throw.
  const auto note = nlohmann::json::parse(morvik::testing::read_file(rig.dir / "diagnostics" / "log.jsonl"));
  EXPECT_EQ(note["kind"], "helper");
  EXPECT_EQ(note["part"], "Claude Code");
  EXPECT_EQ(note["message"],
            "A helper's app (Claude Code) ended with exit code 2, 4 seconds after it started. Its screen said: "
            "Error: no key. / Please sign in.");
}

TEST(TerminalEnd, AnEndThatLeavesAProcessHoldingTheTerminalStillEnds) {
  Rig rig;
  Listener listener;
  // The background sleep keeps the terminal open after the shell has gone; closing the job ends it.
  ASSERT_TRUE(rig.launch("s1", "sleep 600 & echo \"left $!\"", listener.channel()));
  // The exit arrives only because the terminal's entry is dropped before the reader is joined. In
  // the other order the sleep would hold the terminal open and the join would wait for it.
  ASSERT_TRUE(listener.wait_for_exit());
  EXPECT_EQ(listener.messages().back(), (nlohmann::json{{"kind", "exit"}, {"code", 0}}));
  const std::string text = listener.text();
  const auto left = static_cast<std::uint32_t>(std::stoul(text.substr(text.find("left ") + 5)));
  const auto p = platform::read_process(left);
  EXPECT_TRUE(!p || !p->alive()) << "the process left behind still runs";
  EXPECT_EQ(events_file(rig)[0]["summary"], "Shell · s1 ended.");
  EXPECT_FALSE(rig.diagnostics->file().has_filename() && std::filesystem::exists(rig.diagnostics->file()));
}

// An ended process can stay in the process table until its parent collects it, so one that is
// listed but not alive counts as gone.
bool gone_or_exited(std::uint32_t pid) {
  const auto p = platform::read_process(pid);
  return !p || !p->alive();
}

TEST(TerminalEnd, StoppingEndsTheWholeTreeAndIsNotAnUnexpectedEnd) {
  Rig rig;
  Listener listener;
  // A grandchild, and a daemon that left the session (setsid, its parent gone) but keeps the terminal.
  ASSERT_TRUE(rig.launch("s1", "sleep 600 & (setsid sleep 601 &); echo ready; wait", listener.channel(),
                         SessionRole::agent, AgentKind::codex));
  ASSERT_TRUE(listener.wait_for([](const auto& m) { return Listener::joined(m).find("ready") != std::string::npos; }));

  // The daemon shows up among the session's processes once it has left the session.
  std::vector<std::uint32_t> ids;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::optional<std::uint32_t> daemon;
  // "ready" may be printed before the background setsid has run, hence the polling. `ids` is read
  // afresh each round and ends as the list the daemon was found in.
  while (!daemon && std::chrono::steady_clock::now() < deadline) {
    ids = session_process_ids(*rig.terminals, "s1");
    for (std::uint32_t id : ids) {
      const auto p = platform::read_process(id);
      // setsid makes its caller the leader of a new session, so the daemon's session id equals its
      // own id; the plain sleep stays in the shell's session and does not match.
      if (p && p->name == "sleep" && p->session_id == id) daemon = id;
    }
    if (!daemon) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(daemon) << "the setsid daemon was not found among the session's processes";
  // At least the shell, its background sleep and the daemon.
  ASSERT_GE(ids.size(), 3u);

  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(stop_session_terminal(*rig.terminals, "s1"));
  // Counted from before the stop call, so the time the stop itself takes is part of the 3 seconds.
  const auto stop_deadline = started + std::chrono::seconds(3);
  bool all_gone = false;
  while (!all_gone && std::chrono::steady_clock::now() < stop_deadline) {
    all_gone = std::all_of(ids.begin(), ids.end(), gone_or_exited);
    if (!all_gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(all_gone) << "a process of the session outlived the stop";

  ASSERT_TRUE(listener.wait_for_exit());
  EXPECT_EQ(listener.count("exit"), 1u);
  EXPECT_EQ(listener.messages().back()["code"], 143);  // 128 + SIGTERM
  // The summary still carries the code; only the payload marks the end as a stop.
  EXPECT_EQ(events_file(rig)[0]["summary"], "Shell · s1 ended with exit code 143.");
  EXPECT_EQ(events_file(rig)[0]["payload"], (nlohmann::json{{"stopped", true}})) << "it reads as a stop";
  EXPECT_FALSE(std::filesystem::exists(rig.diagnostics->file())) << "a stop asked for is no unexpected end";
  // The exit-waiting thread takes the id out again; left in, it would make the end of a later
  // session with the same id pass as asked for.
  EXPECT_TRUE(rig.terminals->stopping.lock_anyway()->empty());
  EXPECT_EQ(stop_session_terminal(*rig.terminals, "s1"), std::unexpected(std::string("session s1 has already ended")));
}

// The exit-waiting thread reads the rig's clock and writes to its logs: a rig that goes while its
// terminals still run has their ends noted first, not after its clock is gone.
TEST(TerminalEnd, ARigNotesTheEndsOfItsTerminalsBeforeItGoes) {
  std::shared_ptr<EventLog> events;
  {
    Rig rig;
    // This copy keeps the log alive after the rig has gone, so its events can still be read.
    events = rig.events;
    ASSERT_TRUE(rig.launch("running", "sleep 600", TerminalChannel{}));
    ASSERT_TRUE(rig.launch("stopped", "sleep 600", TerminalChannel{}));
    ASSERT_TRUE(stop_session_terminal(*rig.terminals, "stopped"));
  }
  std::set<std::string> ended;
  for (const Event& e : events->recent()) {
    if (e.kind == "session-ended") ended.insert(e.session.value_or(""));
  }
  EXPECT_EQ(ended, (std::set<std::string>{"running", "stopped"}));
}

TEST(TerminalEnd, StopAnswersWhenTheTerminalListIsUnavailable) {
  TerminalRegistry registry;
  try {
    // The exception unwinds while the lock is held, which poisons it, so the stop's own attempt to
    // lock the list gets nothing.
    auto t = registry.terminals.lock();
    throw std::runtime_error("a bug while the list was held");
  } catch (const std::exception&) {
  }
  EXPECT_EQ(stop_session_terminal(registry, "s1"), std::unexpected(std::string("the terminal list is unavailable")));
  // The stop request is recorded before the terminal list is tried, so the id is there although
  // the call failed.
  EXPECT_TRUE(registry.stopping.lock_anyway()->contains("s1"));
}

TEST(TerminalEnd, AProgramThatCannotStartSaysWhy) {
  Rig rig;
  TerminalLaunch launch;
  launch.command = {"no-such-program-here", {}, rig.dir.path(), {}};
  SessionEndContext end;
  end.session_id = "s1";
  end.terminals = rig.terminals;
  EXPECT_EQ(
      start_terminal(launch, end),
      std::unexpected(std::string("could not start no-such-program-here: No such file or directory (os error 2)")));
  // A failed start must not leave a screen registered under the session id.
  EXPECT_FALSE(find_terminal(*rig.terminals, "s1"));
}

TEST(NextScreenLine, StepsOverBlankLinesAndTrims) {
  std::size_t position = 0;
  // The multi-byte sequences around "two" must be trimmed as white space as well, which an
  // ASCII-only trim would not do.
  const std::string text = "\n  one \n\t\n\xe3\x80\x80two\xc2\xa0\n";
  EXPECT_EQ(next_screen_line(text, position), "one");
  EXPECT_EQ(next_screen_line(text, position), "two");
  // The text ends with a line feed, so one last empty line is stepped over, which moves the
  // position past the end.
  EXPECT_EQ(next_screen_line(text, position), std::nullopt);
}

}  // namespace
}  // namespace morvik::ide
