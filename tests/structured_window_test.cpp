// A structured session in the Team room, in the real window: started step by step in a folder, its
// steps shown as Claude Code takes them (reasoning, words, tool calls and results, each turn's use),
// and each permission prompt answered from the keyboard: allow once, allow for this session, deny
// with a reason, by its key or its button, which keeps the keyboard until the answer is taken and
// then hands it on. A small script speaks Claude Code's stream-JSON route in its place.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/window_test_support.hpp"
#include "testsupport/desktop.hpp"
#include "testsupport/page.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::testing {
namespace {

using namespace std::chrono_literals;

// Each turn: it thinks, says what it will do, asks to run `ls` (offering a rule for it), keeps the
// answer it gets in the log, and reports the tool's result and the turn's use. Told "and hold", it
// asks with an input longer than its input pipe holds, so that the answer, which repeats it, waits
// to be written until it reads it once the log's name with ".go" after it is there. Told "and
// close", it asks, then closes its input and waits, so that no answer can reach it.
constexpr std::string_view k_stepwise_claude = R"(import json, os, signal, sys, time
log = os.environ["STEPWISE_LOG"]
def out(o):
    sys.stdout.write(json.dumps(o) + "\n")
    sys.stdout.flush()
turn = 0
while True:
    line = sys.stdin.readline()
    if not line:
        break
    msg = json.loads(line)
    if msg.get("type") == "control_request" and msg["request"].get("subtype") == "initialize":
        out({"type": "control_response", "response": {"subtype": "success", "request_id": msg["request_id"], "response": {}}})
        out({"type": "system", "subtype": "init", "session_id": "stepwise"})
    elif msg.get("type") == "user":
        turn += 1
        said = msg["message"]["content"][0]["text"]
        call = {"command": "ls", "description": "List the folder"}
        if said == "and hold":
            call["padding"] = "x" * 200000
        out({"type": "assistant", "message": {"content": [
            {"type": "thinking", "thinking": "The person asked: " + said},
            {"type": "text", "text": "I will list the folder."},
            {"type": "tool_use", "id": "toolu_%d" % turn, "name": "Bash", "input": call}]}})
        out({"type": "control_request", "request_id": "ask-%d" % turn, "request": {
            "subtype": "can_use_tool", "tool_name": "Bash", "input": call,
            "permission_suggestions": [{"type": "addRules", "rules": [{"toolName": "Bash", "ruleContent": "ls"}],
                                        "behavior": "allow", "destination": "localSettings"}]}})
        if said == "and close":
            os.close(0)
            signal.pause()
        while said == "and hold" and not os.path.exists(log + ".go"):
            time.sleep(0.02)
        answer = json.loads(sys.stdin.readline())
        with open(log, "a") as f:
            f.write(json.dumps(answer["response"]["response"], sort_keys=True) + "\n")
        decision = answer["response"]["response"]
        if decision["behavior"] == "allow":
            result = {"type": "tool_result", "tool_use_id": "toolu_%d" % turn, "content": "a.txt"}
        else:
            result = {"type": "tool_result", "tool_use_id": "toolu_%d" % turn, "is_error": True, "content": decision["message"]}
        out({"type": "user", "message": {"content": [result]}})
        out({"type": "result", "subtype": "success", "is_error": False, "duration_ms": 1200,
             "usage": {"input_tokens": 10, "cache_creation_input_tokens": 5, "cache_read_input_tokens": 20, "output_tokens": 7}})
)";

class StepByStep : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
    std::filesystem::create_directories(home_ / "home");
    std::filesystem::create_directories(home_ / "bin");
    std::filesystem::create_directories(home_ / "work");
    write_file(home_ / "stepwise.py", std::string(k_stepwise_claude));
    env_ = window_test_env(xvfb_, runtime_.path(), home_.path());
    env_["HOME"] = (home_ / "home").string();
    env_["STEPWISE_LOG"] = (home_ / "answers").string();
    put_program_first_on_path(
        env_, home_ / "bin", "claude",
        "if [ \"$1\" = --version ]; then echo '2.1.349 (Claude Code)'; exit 0; fi\nexec python3 " +
            (home_ / "stepwise.py").string() + " \"$@\"\n");
    ASSERT_NO_FATAL_FAILURE(open_program());
  }
  // Starts the program on the test's folders, and waits for its window.
  void open_program() {
    driver_ = std::make_unique<WebDriver>(env_, build_dir() / "e2e-structured-webdriver.log");
    driver_->start_session(build_dir() / "ide" / "morvik-ide");
    ASSERT_TRUE(
        page().eventually("return !!window.__MORVIK__ && !!document.querySelector('[data-testid=status-version]')"));
  }
  // The ids of the route's sessions, in its order.
  std::vector<std::string> route_sessions() {
    const auto listed = page().invoke("c2_list", nlohmann::json::object());
    std::vector<std::string> ids;
    for (const auto& s : listed[1]) ids.push_back(s["id"]);
    return ids;
  }
  Page page() { return Page(*driver_); }
  bool eventually(const std::string& script) { return page().eventually(script, k_window_patience); }
  std::string text_of(const std::string& selector) { return page().text_of(selector); }
  // The steps on screen, a line each: who, a tab, what.
  std::string steps() {
    return page()
        .run(
            "return [...document.querySelectorAll('[data-testid=c2-steps] li')]"
            ".map((li) => li.querySelector('.c2-who').textContent + '\\t' + li.querySelector('.c2-text').textContent)"
            ".join('\\n')")
        .get<std::string>();
  }
  bool steps_show(const std::string& line) {
    return eventually(
        "return [...document.querySelectorAll('[data-testid=c2-steps] li')].some((li) => "
        "li.querySelector('.c2-who').textContent + '\\t' + li.querySelector('.c2-text').textContent === " +
        nlohmann::json(line).dump() + ")");
  }
  // Says `words` to the session and waits for its prompt to take the keyboard.
  void say_and_wait_for_the_prompt(const std::string& words, int prompts_before) {
    page().run("document.querySelector('[data-testid=c2-say]').focus()");
    driver_->type(words + "\uE007");
    ASSERT_TRUE(
        eventually("const p = document.querySelector('[data-testid=c2-prompt]');"
                   "return !!p && document.activeElement === p && p.dataset.permission.endsWith('.p" +
                   std::to_string(prompts_before + 1) + "')"))
        << steps();
  }
  // Starts a session called Lister in the work folder from the part's form, by keyboard (its name,
  // Tab, its folder, Enter), and waits for it: the box to say something to it has the keyboard,
  // which was never on nothing from Enter on.
  void start_lister() {
    ASSERT_TRUE(eventually("return !!document.querySelector('[data-testid=c2-start-form]')"));
    Page shown = page();
    ASSERT_TRUE(shown.press("[data-testid=c2-start-label]", "Lister" + k_key_tab));
    ASSERT_TRUE(shown.has_keyboard("[data-testid=c2-start-path]"));
    driver_->type((home_ / "work").string());
    count_frames_on_nothing(shown);
    driver_->type(k_key_enter);
    ASSERT_TRUE(eventually("return !!document.querySelector('[data-testid=c2-pane]')"))
        << text_of("[data-testid=structured-sessions]");
    ASSERT_TRUE(steps_show("Ready\tClaude Code is listening.")) << steps();
    EXPECT_TRUE(shown.has_keyboard("[data-testid=c2-pane] [data-testid=c2-say]"))
        << shown.run("return document.activeElement?.outerHTML.slice(0, 120)").dump();
    EXPECT_EQ(frames_on_nothing(shown), 0) << "frames with the keyboard on nothing once the session started";
  }
  // The inbox's newest card: the one whose id ("q" and a number) has the highest number.
  nlohmann::json newest_card() {
    const auto listed = page().invoke("inbox_list", nlohmann::json::object());
    nlohmann::json newest;
    const auto number = [](const nlohmann::json& card) { return std::stoull(card["id"].get<std::string>().substr(1)); };
    for (const auto& card : listed[1])
      if (newest.is_null() || number(card) > number(newest)) newest = card;
    return newest;
  }
  std::vector<nlohmann::json> answers() {
    std::vector<nlohmann::json> each;
    std::istringstream lines(read_file(home_ / "answers"));
    for (std::string line; std::getline(lines, line);) each.push_back(nlohmann::json::parse(line));
    return each;
  }

  Xvfb xvfb_;
  TempDir runtime_, home_;
  std::map<std::string, std::string> env_;
  std::unique_ptr<WebDriver> driver_;
};

TEST_F(StepByStep, ShowsEachStepAndAnswersEveryPromptFromTheKeyboard) {
  ASSERT_TRUE(page().click("[data-room=team]"));
  ASSERT_NO_FATAL_FAILURE(start_lister());
  EXPECT_EQ(text_of("[data-testid=c2-pane] .term-title"), "Lister");

  // Allowed once: the tool runs and the turn ends with what it used.
  ASSERT_NO_FATAL_FAILURE(say_and_wait_for_the_prompt("list it", 0));
  EXPECT_EQ(text_of("[data-testid=c2-state]"), "waits for you");
  EXPECT_TRUE(steps_show("Thinking\tThe person asked: list it")) << steps();
  EXPECT_TRUE(steps_show("Claude Code\tI will list the folder.")) << steps();
  EXPECT_TRUE(steps_show("Bash\tList the folder")) << steps();
  EXPECT_TRUE(steps_show("Asks\tBash: ls")) << steps();
  write_file(build_dir() / "e2e-structured-prompt.png", driver_->screenshot_png());
  driver_->type("a");
  ASSERT_TRUE(steps_show("Turn\t35 tokens in, 7 out, 1 s")) << steps();
  EXPECT_TRUE(steps_show("Answered\tallowed once")) << steps();
  EXPECT_TRUE(steps_show("Result\ta.txt")) << steps();
  EXPECT_TRUE(eventually("return !document.querySelector('[data-testid=c2-prompt]')"));

  // Allowed for this session: the rule Claude Code offered is kept for the session.
  ASSERT_NO_FATAL_FAILURE(say_and_wait_for_the_prompt("again", 1));
  driver_->type("s");
  ASSERT_TRUE(steps_show("Answered\tallowed for this session")) << steps();

  // Denied with a reason, which Claude Code is told.
  ASSERT_NO_FATAL_FAILURE(say_and_wait_for_the_prompt("once more", 2));
  driver_->type("d");
  ASSERT_TRUE(eventually("return document.activeElement === document.querySelector('[data-testid=c2-deny-reason]')"));
  driver_->type("Not this folder\uE007");
  ASSERT_TRUE(steps_show("Failed\tNot this folder")) << steps();
  EXPECT_TRUE(steps_show("Answered\tdenied: Not this folder")) << steps();

  const auto given = answers();
  ASSERT_EQ(given.size(), 3u);
  EXPECT_EQ(given[0], nlohmann::json::parse(
                          R"({"behavior":"allow","updatedInput":{"command":"ls","description":"List the folder"}})"));
  EXPECT_EQ(given[1]["updatedPermissions"][0]["destination"], "session");
  EXPECT_EQ(given[2], nlohmann::json::parse(R"({"behavior":"deny","message":"Not this folder"})"));

  ASSERT_TRUE(page().click("[data-testid=c2-stop]"));
  ASSERT_TRUE(eventually("return document.querySelector('[data-testid=c2-state]').textContent === 'ended'")) << steps();
  EXPECT_TRUE(steps_show("Ended\texit code 0")) << steps();
}

// An answer's button pressed by keyboard keeps the keyboard while the answer goes, saying it is busy
// (a disabled one would drop it on nothing); once the answer is taken and the prompt has gone, the
// keyboard is handed on to the box to say the next thing, and an answer that cannot be given leaves
// it on the button pressed, with the reason said, never resting on nothing on the way.
TEST_F(StepByStep, AnAnswersButtonKeepsTheKeyboardUntilTheAnswerIsTakenThenHandsItOn) {
  ASSERT_TRUE(page().click("[data-room=team]"));
  ASSERT_NO_FATAL_FAILURE(start_lister());
  Page shown = page();
  const auto keyboard_on = [&] { return shown.run("return document.activeElement.outerHTML.slice(0, 120)").dump(); };
  const std::string allow_once = "[data-testid=c2-prompt] [data-answer=allowOnce]";

  // Allow once, the card's first button, whose answer goes until Claude Code reads it.
  ASSERT_NO_FATAL_FAILURE(say_and_wait_for_the_prompt("and hold", 0));
  driver_->type(k_key_tab);
  ASSERT_TRUE(shown.has_keyboard(allow_once)) << keyboard_on();
  count_frames_on_nothing(shown);
  driver_->type(k_key_enter);
  EXPECT_TRUE(eventually("return document.querySelector(" + nlohmann::json(allow_once).dump() +
                         ")?.getAttribute('aria-disabled') === 'true'"));
  EXPECT_TRUE(shown.has_keyboard(allow_once)) << keyboard_on();
  write_file(home_ / "answers.go", "");
  ASSERT_TRUE(steps_show("Answered\tallowed once")) << steps();
  EXPECT_TRUE(shown.has_keyboard("[data-testid=c2-say]")) << keyboard_on();
  EXPECT_EQ(frames_on_nothing(shown), 0) << "frames with the keyboard on nothing after Allow once";

  // Deny, its reason, and the form's own Deny.
  ASSERT_NO_FATAL_FAILURE(say_and_wait_for_the_prompt("again", 1));
  driver_->type(k_key_tab + k_key_tab + k_key_tab);
  ASSERT_TRUE(shown.has_keyboard("[data-testid=c2-prompt] [data-answer=no]")) << keyboard_on();
  driver_->type(k_key_enter);
  ASSERT_TRUE(shown.has_keyboard("[data-testid=c2-deny-reason]")) << keyboard_on();
  driver_->type("Not this folder" + k_key_tab);
  ASSERT_TRUE(shown.has_keyboard("[data-testid=c2-prompt] .c2-deny button")) << keyboard_on();
  count_frames_on_nothing(shown);
  driver_->type(k_key_enter);
  ASSERT_TRUE(steps_show("Answered\tdenied: Not this folder")) << steps();
  EXPECT_TRUE(shown.has_keyboard("[data-testid=c2-say]")) << keyboard_on();
  EXPECT_EQ(frames_on_nothing(shown), 0) << "frames with the keyboard on nothing after Deny";

  // An answer Claude Code can no longer be given: its reason is said, and the keyboard stays on
  // Allow once.
  ASSERT_NO_FATAL_FAILURE(say_and_wait_for_the_prompt("and close", 2));
  driver_->type(k_key_tab);
  ASSERT_TRUE(shown.has_keyboard(allow_once)) << keyboard_on();
  count_frames_on_nothing(shown);
  driver_->type(k_key_enter);
  ASSERT_TRUE(eventually("return !!document.querySelector('[data-testid=c2-said]')")) << steps();
  EXPECT_EQ(text_of("[data-testid=c2-said]"), "could not write to the session (Broken pipe (os error 32))");
  EXPECT_TRUE(shown.has_keyboard(allow_once)) << keyboard_on();
  EXPECT_EQ(frames_on_nothing(shown), 0) << "frames with the keyboard on nothing after a refused answer";

  const auto given = answers();
  ASSERT_EQ(given.size(), 2u);
  EXPECT_EQ(given[0]["behavior"], "allow");
  EXPECT_EQ(given[1], nlohmann::json::parse(R"({"behavior":"deny","message":"Not this folder"})"));
}

// The part says what the route knows of Claude Code, and Pause that the route has none; at the small
// window the pane's bar keeps Pause and Stop in reach.
TEST_F(StepByStep, ThePartSaysWhatTheRouteKnowsOfClaudeCodeAndPauseThatItHasNone) {
  driver_->set_window_size(1100, 700);
  ASSERT_TRUE(page().click("[data-room=team]"));
  ASSERT_TRUE(eventually("return !!document.querySelector('[data-testid=c2-engine]')"));
  // What the program does not read (its version, its sign-in) is left out rather than said to be unread.
  EXPECT_EQ(text_of("[data-testid=c2-engine]"), "Claude Code is installed \u00b7 models Opus, Sonnet, Haiku");
  ASSERT_NO_FATAL_FAILURE(start_lister());
  EXPECT_EQ(page().run(R"JS(
      const bar = document.querySelector('[data-testid=c2-pane] .term-bar').getBoundingClientRect();
      return ['c2-pause', 'c2-stop'].filter((t) => {
        const b = document.querySelector(`[data-testid=${t}]`), r = b.getBoundingClientRect();
        return r.left < bar.left || r.right > bar.right || r.right > window.innerWidth ||
          document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2) !== b;
      });
    )JS"),
            nlohmann::json::array());
  ASSERT_TRUE(page().click("[data-testid=c2-pause]"));
  ASSERT_TRUE(eventually("return !!document.querySelector('[data-testid=c2-paused]')"));
  EXPECT_EQ(text_of("[data-testid=c2-paused]"),
            "Claude Code cannot be paused step by step: it carries on until it is stopped.");
}

// The ask says what would run and waits in the Inbox too, counted on the rail: answered there, in the
// pane, or declined, Claude Code hears the answer and the card is settled; the session's end settles
// the one still open.
TEST_F(StepByStep, AnAskWaitsInTheInboxIsAnsweredThroughTheRouteAndIsSettledWhereverItIsAnswered) {
  ASSERT_TRUE(page().click("[data-room=team]"));
  ASSERT_NO_FATAL_FAILURE(start_lister());

  // The ask names the command, in the pane and on its card in the Inbox, which the rail counts.
  ASSERT_NO_FATAL_FAILURE(say_and_wait_for_the_prompt("list it", 0));
  EXPECT_EQ(text_of("[data-testid=c2-prompt] .c2-prompt-ask"), "Claude Code asks to use Bash: ls");
  EXPECT_TRUE(steps_show("Asks\tBash: ls")) << steps();
  ASSERT_TRUE(eventually("return document.querySelector('.rail [data-testid=inbox-count]')?.textContent === '1'"));
  driver_->chord({k_key_ctrl, "3"});
  const std::string card = "[data-testid=inbox-card]";
  ASSERT_TRUE(eventually("return document.activeElement === document.querySelector('" + card + "')"));
  EXPECT_EQ(text_of(card + " [data-testid=card-question]"), "Claude Code asks to use Bash: ls");
  EXPECT_EQ(text_of(card + " .inbox-detail"), "List the folder");
  driver_->type("1");
  ASSERT_TRUE(eventually("return !!document.querySelector('[data-testid=inbox-said]')"));
  EXPECT_EQ(text_of("[data-testid=inbox-said]"), "Allowed once.");
  ASSERT_TRUE(eventually("return !document.querySelector('.rail [data-testid=inbox-count]')"));
  ASSERT_TRUE(poll_until([&] { return answers().size() == 1; }));
  EXPECT_EQ(answers()[0]["behavior"], "allow");

  // Back in the pane, the ask is answered there; the next one, answered in the pane, settles its card.
  driver_->chord({k_key_ctrl, "2"});
  ASSERT_TRUE(steps_show("Answered\tallowed once")) << steps();
  EXPECT_TRUE(eventually("return !document.querySelector('[data-testid=c2-prompt]')"));
  ASSERT_NO_FATAL_FAILURE(say_and_wait_for_the_prompt("again", 1));
  ASSERT_TRUE(eventually("return document.querySelector('.rail [data-testid=inbox-count]')?.textContent === '1'"));
  driver_->type("s");
  ASSERT_TRUE(poll_until([&] { return newest_card()["answer"] == "Allowed for this session."; })) << newest_card();
  EXPECT_TRUE(eventually("return !document.querySelector('.rail [data-testid=inbox-count]')"));

  // Declined on its card: Claude Code is told no.
  ASSERT_NO_FATAL_FAILURE(say_and_wait_for_the_prompt("once more", 2));
  // The Inbox gives the keyboard to the card it holds when it opens: the card is there first.
  ASSERT_TRUE(eventually("return document.querySelector('.rail [data-testid=inbox-count]')?.textContent === '1'"));
  driver_->chord({k_key_ctrl, "3"});
  ASSERT_TRUE(eventually("return document.activeElement === document.querySelector('" + card + "')"));
  driver_->type("d");
  ASSERT_TRUE(eventually("return !!document.querySelector('[data-testid=inbox-said]')"));
  EXPECT_EQ(text_of("[data-testid=inbox-said]"), "Denied: The person said no.");
  ASSERT_TRUE(poll_until([&] { return answers().size() == 3; }));
  EXPECT_EQ(answers()[2], nlohmann::json::parse(R"({"behavior":"deny","message":"The person said no."})"));

  // One left waiting when the session is stopped is settled with it.
  driver_->chord({k_key_ctrl, "2"});
  ASSERT_NO_FATAL_FAILURE(say_and_wait_for_the_prompt("the last", 3));
  ASSERT_TRUE(page().click("[data-testid=c2-stop]"));
  ASSERT_TRUE(poll_until([&] {
    return newest_card()["answer"] == "Lister ended before this was answered; nothing was sent.";
  })) << newest_card();
  EXPECT_TRUE(eventually("return !document.querySelector('.rail [data-testid=inbox-count]')"));
}

// A step-by-step session is one of the team's sessions: listed with the others while it runs, its
// start and its end in the Board's history and the event log, and, left at work when the program
// closes, told as ended by that closing when the program opens again.
TEST_F(StepByStep, IsListedWithTheTeamItsStartAndEndAreRecordedAndARestartTellsItsEnd) {
  ASSERT_TRUE(page().click("[data-room=team]"));
  ASSERT_NO_FATAL_FAILURE(start_lister());
  ASSERT_EQ(route_sessions().size(), 1u);
  const std::string first = route_sessions()[0];
  const std::string row = "[data-testid=session-list] [data-session=\"" + first + "\"]";
  ASSERT_TRUE(eventually("return document.querySelector(" + nlohmann::json(row).dump() +
                         ")?.getAttribute('aria-selected') === 'true'"))
      << text_of("[data-testid=session-list]");
  EXPECT_EQ(text_of(row + " .session-label"), "Lister");
  EXPECT_TRUE(eventually("return !!document.querySelector(" + nlohmann::json(row + " .dot-ok").dump() + ")"));

  // Stopped: the line says it ended, and the history has its start and its stop.
  ASSERT_TRUE(page().click("[data-testid=c2-stop]"));
  ASSERT_TRUE(eventually("return document.querySelector('[data-testid=c2-state]').textContent === 'ended'")) << steps();
  EXPECT_TRUE(eventually("return !document.querySelector(" + nlohmann::json(row + " .dot-ok").dump() + ")"));
  ASSERT_TRUE(page().click("[data-room=board]"));
  const auto history_has = [&](const std::string& sentence) {
    return eventually(
        "return [...document.querySelectorAll('[data-testid=history-recent] [data-sentence]')]"
        ".some((s) => s.textContent === " +
        nlohmann::json(sentence).dump() + ")");
  };
  EXPECT_TRUE(history_has("Lister started.")) << text_of("[data-testid=history-recent]");
  EXPECT_TRUE(history_has("Lister was stopped.")) << text_of("[data-testid=history-recent]");

  // Another, left at work when the program closes, started from the forms the open pane folded.
  ASSERT_TRUE(page().click("[data-room=team]"));
  ASSERT_TRUE(page().click("[data-testid=start-unfold]"));
  // The unfolded form puts the keyboard on its Seat list after a frame: only then is the next form's
  // field the person's to type into.
  ASSERT_TRUE(eventually("return document.activeElement?.dataset?.testid === 'start-seat'"));
  ASSERT_NO_FATAL_FAILURE(start_lister());
  const auto both = route_sessions();
  ASSERT_EQ(both.size(), 2u);
  const std::string second = both[0] == first ? both[1] : both[0];
  driver_.reset();
  const auto logged = read_file(home_ / "com.morvik.ide" / "events.jsonl");
  for (const auto& [id, kind] : std::initializer_list<std::pair<std::string, std::string>>{{first, "session-started"},
                                                                                           {first, "session-ended"},
                                                                                           {second, "session-started"},
                                                                                           {second, "session-ended"}})
    EXPECT_NE(logged.find("\"kind\":\"" + kind + "\",\"repository\":\"" + (home_ / "work").string() +
                          "\",\"session\":\"" + id + "\",\"label\":\"Lister\""),
              std::string::npos)
        << kind << " of " << id << " in\n"
        << logged;

  // Opened again: both are listed as ended, the second told as at work when the program closed.
  ASSERT_NO_FATAL_FAILURE(open_program());
  ASSERT_TRUE(page().click("[data-room=team]"));
  const std::string again = "[data-testid=session-list] [data-session=\"" + second + "\"]";
  ASSERT_TRUE(eventually("return !!document.querySelector(" + nlohmann::json(again).dump() + ")"))
      << text_of("[data-testid=session-list]");
  EXPECT_TRUE(eventually("return !!document.querySelector(" +
                         nlohmann::json("[data-testid=session-list] [data-session=\"" + first + "\"]").dump() + ")"));
  EXPECT_FALSE(
      page().run("return !!document.querySelector(" + nlohmann::json(again + " .dot-ok").dump() + ")").get<bool>());
  ASSERT_TRUE(page().click(again));
  ASSERT_TRUE(page().terminal_shows("Lister was at work in " + (home_ / "work").string() + " when Morvik last closed."))
      << page().terminal_text();
}

}  // namespace
}  // namespace morvik::testing
