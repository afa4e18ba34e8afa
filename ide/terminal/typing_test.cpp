/*
 * Drives type_into_terminal against scripted agents in real terminals and checks both ends: the
 * key bytes or inputs the agent received, and the "send-checked" event recorded for the attempt.
 * Each test first waits until the agent has drawn its screen or takes keys raw, because typing
 * earlier would race with its start. Where a refusal or a message stuck in the box is tested, the
 * agent's screen is fixed beforehand and does not react to keys. The last test calls the pure text
 * functions directly, with no terminal.
 */
#include "ide/terminal/typing.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "ide/terminal/input_box.hpp"
#include "ide/terminal/terminal_test_support.hpp"
#include "testsupport/fake_agent.hpp"

namespace morvik::ide {
namespace {

using namespace std::chrono_literals;
using morvik::testing::FakeAgentRun;
using morvik::testing::FakeAgents;

// A scripted agent in a real terminal, one per session id.
struct AgentRig {
  // Declared before handles, which is built from its members; members are initialised in
  // declaration order.
  test::Rig rig;
  FakeAgents agents;
  TypingHandles handles{rig.terminals, rig.events};

  // Starts `program` (claude, codex, gemini) playing `scenario` (empty: it chats) and waits for it.
  FakeAgentRun start(const std::string& id, std::string_view program, std::string_view scenario) {
    // Stays empty for an empty scenario, so the variable is not set at all; otherwise it becomes
    // an assignment in front of the shell's exec.
    std::string env;
    if (!scenario.empty()) {
      const auto file = rig.dir / (id + ".scenario");
      morvik::testing::write_file(file, scenario);
      env = "FAKE_AGENT_SCENARIO='" + file.string() + "' ";
    }
    // Counted before the launch: a longer list is the only sign that the new agent has started, so
    // agents are started one at a time.
    const std::size_t earlier = agents.runs().size();
    const auto launched = rig.launch(id, env + "exec '" + (agents.bin() / program).string() + "'", TerminalChannel{});
    EXPECT_TRUE(launched) << (launched ? "" : launched.error());
    for (int i = 0; i < 500 && agents.runs().size() == earlier; ++i) std::this_thread::sleep_for(10ms);
    const auto runs = agents.runs();
    EXPECT_GT(runs.size(), earlier);
    // EXPECT_GT does not stop the test, so a start that failed within the 5 seconds gives back a
    // default run instead of reading the end of an unchanged list.
    return runs.size() > earlier ? runs.back() : FakeAgentRun{};
  }
  std::string screen(const std::string& id) {
    // A session that is not found reads as an empty screen, so wait_for_screen goes on polling and
    // in the end returns false.
    const auto s = find_terminal(*rig.terminals, id);
    return s ? terminal_screen_text(**s, 200) : std::string();
  }
  // Waits (at most 5 s) until the screen holds `text`.
  bool wait_for_screen(const std::string& id, std::string_view text) {
    for (int i = 0; i < 250; ++i) {
      if (screen(id).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  std::optional<nlohmann::json> last_send_checked() {
    // Later matches overwrite earlier ones, so the last in the order of recent() is returned. No
    // event gives nullopt, while an event without a payload gives a JSON null.
    std::optional<nlohmann::json> payload;
    for (const Event& e : rig.events->recent()) {
      if (e.kind == "send-checked") payload = nlohmann::json::parse(e.payload.value_or("null"));
    }
    return payload;
  }
};

// Returns once `size` bytes are there, or after 5 seconds with whatever came, so a short delivery
// fails the comparison instead of hanging. It does not wait for surplus keys; tests that must rule
// those out sleep first.
std::string wait_for_keys(const FakeAgentRun& run, std::size_t size) {
  for (int i = 0; i < 250 && run.keys().size() < size; ++i) std::this_thread::sleep_for(20ms);
  return run.keys();
}

TEST(Typing, TheAgentReceivesExactlyTheCleanedBytes) {
  struct Case {
    std::string_view name;
    std::string message;
    bool paste;
    std::string bytes;
  };
  AgentRig agent;
  int n = 0;
  // Removing ESC leaves the rest of its sequence as plain words: "\x1b[31m" arrives as "[31m". A
  // CR LF outside a paste becomes two spaces, one for each. The control-character literal is split
  // because "\x07c" would be read as one longer hex escape.
  for (const Case& c : std::initializer_list<Case>{
           {"plain words", "hello world", false, "hello world\r"},
           {"a line break without paste mode", "line one\r\nline two", false, "line one  line two\r"},
           {"a paste keeps its line breaks", "line one\nline two", true, "\x1b[200~line one\nline two\x1b[201~\r"},
           {"control characters never become keys",
            "a\x1b[31mb\x07"
            "c\x7f"
            "d\u0085e\tf\x03",
            false, "a[31mbcde f\r"},
           {"a paste cannot be closed early", "x\x1b[201~; rm -rf ~", true, "\x1b[200~x[201~; rm -rf ~\x1b[201~\r"},
       }) {
    const std::string id = "k" + std::to_string(++n);
    // Nothing tells type_into_terminal about paste mode; the agent prints the sequence that
    // switches bracketed paste on, and the typing has to learn it from the terminal.
    const auto run =
        agent.start(id, "claude", std::string(c.paste ? "say \\033[?2004h\n" : "") + "say ready\nkeys 5\n");
    // Until the agent has switched to raw mode, the terminal driver would act on the bytes itself,
    // for example turning the final \r into \n.
    ASSERT_TRUE(test::wait_for_raw_keys(*agent.rig.terminals, id)) << c.name;
    const auto outcome = type_into_terminal(agent.handles, id, c.message, AgentKind::shell);
    ASSERT_TRUE(outcome) << c.name << ": " << outcome.error();
    EXPECT_EQ(wait_for_keys(run, c.bytes.size()), c.bytes) << c.name;
  }
}

TEST(Typing, AMessageGoesIntoTheBoxAndIsConfirmedAndRecorded) {
  AgentRig agent;
  const auto run = agent.start("s1", "claude", "");
  // The bottom corner is the last part of the box to look for; the first recorded step below
  // expects the box to be drawn and empty.
  ASSERT_TRUE(agent.wait_for_screen("s1", "╰"));
  const auto outcome = type_into_terminal(agent.handles, "s1", "please look @src/a.txt", AgentKind::claude);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(*outcome, SendOutcome::sent);
  EXPECT_EQ(run.inputs(), std::vector<std::string>{"@src/a.txt please look"});
  const auto payload = agent.last_send_checked();
  ASSERT_TRUE(payload);
  EXPECT_EQ((*payload)["result"], "sent");
  EXPECT_EQ((*payload)["enters"], 1);
  EXPECT_EQ((*payload)["ends"], "@src/a.txt please look");
  EXPECT_EQ((*payload)["steps"][0], "before typing: a drawn box, empty");
  // No reader was passed, so there is no saved conversation to take a mark in.
  EXPECT_EQ((*payload)["steps"][1], "its conversation before typing: none the IDE reads");
  EXPECT_EQ((*payload)["steps"][2], "Enter 1");
  const auto screen = find_terminal(*agent.rig.terminals, "s1");
  // A confirmed message must not stay pending, or the next send could take it for an earlier
  // message still in the box.
  EXPECT_FALSE((*screen)->lock_anyway()->pending_send);
  // The history's sentence of it.
  std::string summary;
  for (const Event& e : agent.rig.events->recent())
    if (e.kind == "send-checked") summary = e.summary;
  EXPECT_EQ(summary, "A message went into s1 and was sent after 1 Enter.");
}

TEST(Typing, RefusesWhileAQuestionOrASignInScreenShows) {
  AgentRig agent;
  const auto screens = morvik::testing::source_dir() / "ide" / "terminal" / "testdata" / "screens";
  struct Case {
    std::string_view screen;
    std::string refusal;
  };
  int n = 0;
  for (const Case& c : std::initializer_list<Case>{
           {"claude_permission.screen",
            "Not sent: the session is showing a question (\"Do you want to proceed?\"), and a key typed there would "
            "answer it. Nothing was pressed; the person answers it from Needs you."},
           {"claude_sign_in.screen",
            "Not sent: Claude Code needs signing in: open its terminal and sign in, then send again. Nothing was "
            "typed into it."},
       }) {
    const std::string id = "q" + std::to_string(++n);
    const auto run = agent.start(id, "claude", "draw " + (screens / c.screen).string() + "\nkeys 3\n");
    // The first numbered choice shows that the screen is drawn; a send before that would have
    // nothing to refuse.
    ASSERT_TRUE(agent.wait_for_screen(id, "1. "));
    ASSERT_TRUE(test::wait_for_raw_keys(*agent.rig.terminals, id));
    const auto outcome = type_into_terminal(agent.handles, id, "go on", AgentKind::claude);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), c.refusal);
    // Keys reach the agent with a delay, so a stray one gets time to show up before the check for
    // none.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(run.keys(), "") << "nothing may be pressed";
    // A refused attempt is recorded too, with the whole refusal sentence as its result in place of
    // an outcome word.
    EXPECT_EQ((*agent.last_send_checked())["result"], c.refusal);
  }
}

// A saved conversation confirms a message even while the screen tells nothing; the screen's queue
// line still makes it queued.
TEST(Typing, TheSavedConversationConfirmsAndTheQueueLineWins) {
  // Accepts only the mark it handed out itself, at length 120, together with the exact message, so
  // the test also proves that the mark taken before typing is the one passed back.
  struct Saved final : TranscriptWatch {
    TranscriptMark mark() override { return TranscriptMark{"/tmp/conversation.jsonl", 120, {}}; }
    bool arrived(const TranscriptMark& m, std::string_view text) override {
      return m.length == 120 && text == "next step";
    }
  } saved;
  AgentRig agent;
  agent.start("c1", "claude", "say Press up to edit queued messages\nkeys 3\n");
  ASSERT_TRUE(agent.wait_for_screen("c1", "queued"));
  ASSERT_TRUE(test::wait_for_raw_keys(*agent.rig.terminals, "c1"));
  const auto outcome = type_into_terminal(agent.handles, "c1", "next step", AgentKind::claude, &saved);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(*outcome, SendOutcome::queued);
  const auto steps = (*agent.last_send_checked())["steps"];
  // The step names the file without its directory.
  EXPECT_EQ(steps[1], "its conversation before typing: conversation.jsonl at byte 120");
  EXPECT_EQ(steps.back(), "its own conversation saved it");
}

// Codex's screen never shows a message leave: its composer is waited for before Enter, and without
// a transcript the outcome stays unconfirmed.
TEST(Typing, CodexGetsItsComposerWaitAndStaysUnconfirmedByItsScreen) {
  AgentRig agent;
  const auto run = agent.start("x1", "codex", "");
  ASSERT_TRUE(agent.wait_for_screen("x1", "? for shortcuts"));
  const auto outcome = type_into_terminal(agent.handles, "x1", "fix the tests", AgentKind::codex);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(*outcome, SendOutcome::unconfirmed);
  EXPECT_EQ(run.inputs(), std::vector<std::string>{"fix the tests"});
  const auto steps = (*agent.last_send_checked())["steps"];
  // Only the start is compared, as the rest holds a time that differs from run to run. This step
  // stands where the Claude test above has "Enter 1".
  EXPECT_TRUE(steps[2].get<std::string>().starts_with("its composer showed the whole message after ")) << steps;
  // An unconfirmed outcome does not lead to a second Enter.
  EXPECT_EQ((*agent.last_send_checked())["enters"], 1);
}

// The agent below takes its keys raw and draws nothing under its "ready" line; the test draws its
// box there, the cursor after the words, as if the message typed earlier by the program still
// stood in it.
void draw_own_earlier_message(AgentRig& agent, const std::string& id, const std::string& words) {
  // Dereferenced unchecked: the session must have been started before.
  const auto screen = *find_terminal(*agent.rig.terminals, id);
  // "ready" fills row 1, so the box's text is on row 3. "│ > " takes four columns and the words
  // begin at column 5; for "fix it" the cursor goes to column 5 + 6 = 11, just after them.
  feed_terminal_screen(*screen, "╭────────────╮\r\n│ > " + words + " │\r\n╰────────────╯\x1b[3;" +
                                    std::to_string(5 + words.size()) + "H");
  // The drawn words alone could be a person's draft; the pending text and the typing mark make
  // them the program's own.
  set_pending_send(*screen, words);
  screen->lock_anyway()->typing_by = k_typing_system;
}

TEST(Typing, ItsOwnMessageStillInTheBoxGetsEnterAgainAndAThirdEnterNever) {
  AgentRig agent;
  const auto run = agent.start("p1", "claude", "say ready\nkeys 9\n");
  ASSERT_TRUE(test::wait_for_raw_keys(*agent.rig.terminals, "p1"));
  draw_own_earlier_message(agent, "p1", "fix it");
  // The same text as the pending one, so only Enter is pressed. The agent never redraws, the words
  // stay in the box, and the send fails after the second Enter.
  const auto outcome = type_into_terminal(agent.handles, "p1", "fix it", AgentKind::claude);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(),
            "Typed but not sent: the message is still in its box after Enter was pressed twice (its box holds \"fix "
            "it\"). It was NOT delivered. You can send it again, or ask the person to look at that session.");
  // Leaves time for a third Enter to arrive, if one were pressed.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(run.keys(), "\r\r") << "not typed again; Enter twice, never a third time";
  EXPECT_EQ((*agent.last_send_checked())["enters"], 2);
}

TEST(Typing, ADifferentMessageFirstClearsItsOwnEarlierOneAndStopsWhenItStays) {
  AgentRig agent;
  const auto run = agent.start("p2", "claude", "say ready\nkeys 5\n");
  ASSERT_TRUE(test::wait_for_raw_keys(*agent.rig.terminals, "p2"));
  draw_own_earlier_message(agent, "p2", "old words");
  const auto outcome = type_into_terminal(agent.handles, "p2", "new words", AgentKind::claude);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(),
            "Not sent: the IDE's own earlier message was still unsent in its box and could not be cleared (it shows "
            "\"old words\"). Nothing new was typed. Ask the person to look at that session.");
  // \x7f is what the Backspace key sends. Eleven arrive for the nine characters of "old words",
  // two more than its length, and none of "new words" follows because the box still shows the old
  // text.
  EXPECT_EQ(wait_for_keys(run, 11), std::string(11, '\x7f'));
  // Counts the characters of the earlier message, not the keys pressed.
  EXPECT_EQ((*agent.last_send_checked())["steps"][0], "cleared its own earlier message (9 characters)");
}

TEST(Typing, ShapesMentionsAndStripsControls) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  // Only mentions at the very end move, so "see @a first" stays as it is. Several keep their order
  // and go behind all leading brackets, and a line starting with "#" is left alone.
  for (const Case& c : std::initializer_list<Case>{
           {"   ", "   "},
           {"# note @x", "# note @x"},
           {"hello @x", "@x hello"},
           {"[from X] [urgent] fix it @a @b", "[from X] [urgent] @a @b fix it"},
           {"[from X] @a", "[from X] @a (attached)"},
           {"@notes.txt", "@notes.txt (attached)"},
           {"see @a first", "see @a first"},
       }) {
    EXPECT_EQ(shape_typed_message(c.in), c.out) << c.in;
  }
  // U+009B and U+00A0 both begin with byte 0xC2 in UTF-8, so the C1 control must be told by the
  // whole character: the first goes, the no-break space stays. Line breaks survive here and are
  // replaced only by typed_bytes.
  EXPECT_EQ(without_control_keys("a\tb\r\nc\x1b\x7f\u009b\u00a0é"), "a b\r\nc\u00a0é");
  EXPECT_EQ(typed_bytes("a\r\nb", false), "a  b");
}

}  // namespace
}  // namespace morvik::ide
