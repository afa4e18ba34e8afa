// The Team room in the real `morvik-ide` window under a private X server: starting a shell and a
// scripted agent from the interface, typing into their terminals with the keyboard, and stopping.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "testsupport/desktop.hpp"
#include "testsupport/fake_agent.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::testing {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// The terminal's visible text as the page draws it.
// The screen of the terminal in sight (a kept room's terminal stays in the page out of sight).
const std::string k_screen_text =
    "const rows = [...document.querySelectorAll('[data-testid=terminal]')].find((e) => e.getClientRects().length > 0)"
    "  ?.querySelector('.xterm-rows');"
    "const screen = rows ? rows.innerText.replace(/\\u00a0/g, ' ') : '';";

class TeamRoom : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
    make_repository(repo_.path());
    std::filesystem::create_directories(data_dir_ / "home");
    auto env = window_test_env(xvfb_, runtime_dir_.path(), data_dir_.path());
    env["PATH"] = agents_.path_value();
    // The shell reads no start-up files of the person's and keeps its history here.
    env["HOME"] = (data_dir_ / "home").string();
    env["SHELL"] = "/bin/bash";
    // The scripted Claude Code keeps its transcript where the real one does, in this home.
    env["FAKE_AGENT_TRANSCRIPTS"] = "1";
    driver_ = std::make_unique<WebDriver>(env, build_dir() / "e2e-team-webdriver.log");
    driver_->start_session(build_dir() / "ide" / "morvik-ide");
    ASSERT_TRUE(
        driver_->wait_until("return !!window.__MORVIK__ && !!document.querySelector('[data-testid=status-version]')"))
        << "the interface did not come up";
    // Into the Team room with its key, as a person would.
    driver_->chord({k_key_ctrl, "2"});
    // With no terminal open yet, the keyboard lands in the start form.
    ASSERT_TRUE(
        driver_->wait_until("return document.activeElement === document.querySelector('[data-testid=start-seat]')"));
  }

  // Calls a command from the page and gives back ["ok", value] or ["err", sentence].
  Json invoke_from_page(const std::string& name, const Json& args) {
    return Json::parse(driver_->execute_async(
        "const done = arguments[arguments.length - 1];"
        "window.__MORVIK__.invoke(arguments[0], arguments[1]).then((v) => done(['ok', v]), (e) => done(['err', e]));",
        Json::array({name, args}).dump()));
  }
  // Clicks what `selector` finds once it is there.
  void click(const std::string& selector) {
    ASSERT_TRUE(driver_->wait_until("return !!document.querySelector(" + Json(selector).dump() + ")"))
        << selector << " is not there";
    driver_->execute("document.querySelector(arguments[0]).click()", Json::array({selector}).dump());
  }
  std::string text_of(const std::string& selector) {
    return Json::parse(
               driver_->execute("const e = document.querySelector(arguments[0]); return e ? e.textContent : null",
                                Json::array({selector}).dump()))
        .dump();
  }
  bool screen_shows(const std::string& needle, std::chrono::milliseconds limit = k_window_patience) {
    return driver_->wait_until(k_screen_text + "return screen.includes(" + Json(needle).dump() + ")", limit);
  }
  std::string screen() { return driver_->execute(k_screen_text + "return screen"); }
  bool typing_goes_to_the_terminal() {
    return driver_->wait_until(
        "return document.activeElement === document.querySelector('[data-testid=terminal] .xterm-helper-textarea')"
        "  && !!document.querySelector('.term-frame.is-focused')");
  }
  int grid(const std::string& which) {
    return std::stoi(
        Json::parse(
            driver_->execute("return document.querySelector('[data-testid=terminal]').getAttribute(arguments[0])",
                             Json::array({"data-" + which}).dump()))
            .get<std::string>());
  }
  // Asks the shell to wait until its terminal has the pane's grid, then to say so.
  bool shell_sees_the_pane_size() {
    const std::string rows = std::to_string(grid("rows"));
    const std::string cols = std::to_string(grid("cols"));
    driver_->type("until [ \"$(stty size)\" = \"" + rows + " " + cols + "\" ]; do sleep 0.05; done; echo size-$((" +
                  rows + "))x$((" + cols + "))" + k_key_enter);
    return screen_shows("size-" + rows + "x" + cols);
  }
  // Starts the scripted Claude Code in the repository's checkout, named by its path in the form, and
  // waits for its input box with the keyboard in its terminal.
  void start_claude_in_the_checkout_by_its_path() {
    click("[data-agent=claude]");
    click("[data-isolation=checkout]");
    driver_->execute("document.querySelector('[data-testid=start-path]').focus()");
    driver_->type(repo_.path().string() + k_key_enter);
    ASSERT_TRUE(driver_->wait_until("return !!document.querySelector('[data-testid=session-pane]')"))
        << text_of("[data-testid=start-said]");
    ASSERT_TRUE(screen_shows("│ >")) << screen();
    ASSERT_TRUE(typing_goes_to_the_terminal());
  }
  // Puts the keyboard on what `selector` finds and presses Enter there, as a person tabbing to it.
  void press(const std::string& selector) {
    ASSERT_TRUE(driver_->wait_until("const e = document.querySelector(" + Json(selector).dump() +
                                    "); return !!e && !e.disabled"))
        << selector << " is not there";
    driver_->execute("document.querySelector(arguments[0]).focus()", Json::array({selector}).dump());
    driver_->type(k_key_enter);
  }
  bool focused(const std::string& selector) {
    return driver_->wait_until("return document.activeElement === document.querySelector(" + Json(selector).dump() +
                               ")");
  }
  // Whether the text of what `selector` finds comes to be `text`, whole.
  bool says(const std::string& selector, const std::string& text) {
    return driver_->wait_until("const e = document.querySelector(" + Json(selector).dump() +
                               "); return !!e && e.textContent === " + Json(text).dump());
  }
  // The smallest window the room is laid out for.
  void at_the_small_window() {
    driver_->set_window_size(1100, 700);
    ASSERT_TRUE(driver_->wait_until("return window.innerWidth <= 1100 && window.innerHeight <= 700"));
  }
  void screenshot(const std::string& name) {
    const std::string png = driver_->settled_screenshot_png();
    ASSERT_EQ(png.substr(1, 3), "PNG");
    std::filesystem::create_directories(build_dir() / "artefacts");
    std::ofstream(build_dir() / "artefacts" / name, std::ios::binary) << png;
  }

  FakeAgents agents_;
  TempDir repo_;
  Xvfb xvfb_;
  TempDir runtime_dir_;
  TempDir data_dir_;  // the program's data folder: a test never touches the person's own
  std::unique_ptr<WebDriver> driver_;
};

// A helper's worktree found again after a restart is listed with what is known of it: when it
// started and under which account are not, and the list says so rather than showing the clock's
// first day or nothing. The main orchestrator, which kept a conversation in its folder, is listed
// too, ended, and its screen says what Resume does.
TEST(TeamRoomRestart, AHelperAndAnOrchestratorFoundAgainSayTheirStartIsUnknown) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  isolate_git();
  TempDir work, runtime, home;
  const std::filesystem::path repo = work / "shop";
  make_repository(repo);
  const std::filesystem::path data = home / "com.morvik.ide";
  const std::string tool = "MORVIK_IDE_WORKTREES=" + (home / "worktrees").string() + " " +
                           (build_dir() / "tests" / "morvik-ide-cmd").string() + " --data " + data.string() + " ";
  sh_ok(tool + R"(project_create '{"name":"Shop"}' >/dev/null)");
  sh_ok(tool + R"(repository_add '{"project":"Shop","path":")" + repo.string() + R"("}' >/dev/null)");
  sh_ok("git worktree add -q -b morvik/claude-s1 " + (home / "worktrees" / "claude-s1").string(), repo);
  std::filesystem::create_directories(data / "main");
  std::filesystem::create_directories(data / "sessions");
  std::ofstream(data / "sessions" / "conversations.json")
      << Json{{(data / "main").string(), Json::array({"tools", 7})}}.dump();
  // Its conversation, where Claude Code keeps it for that folder, is what Resume goes on with.
  std::string key = (data / "main").string();
  for (char& c : key)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
  write_file(home / "person" / ".claude" / "projects" / key / "tools.jsonl", "{}\n");

  Xvfb xvfb;
  auto env = window_test_env(xvfb, runtime.path(), home.path());
  env["HOME"] = (home / "person").string();
  WebDriver d(env, build_dir() / "e2e-team-restart-webdriver.log");
  d.start_session(build_dir() / "ide" / "morvik-ide");
  ASSERT_TRUE(d.wait_until("return !!window.__MORVIK__ && !!document.querySelector('[data-room=team]')"));
  d.execute("document.querySelector('[data-room=team]').click()");
  ASSERT_TRUE(d.wait_until("return !!document.querySelector('[data-testid=session-list] .session-when')"));
  EXPECT_EQ(Json::parse(d.execute("return [...document.querySelectorAll('[data-testid=session-list] .session-label')]"
                                  ".map((e) => e.textContent)")),
            Json::array({"Claude Code \u00b7 shop", "Main orchestrator"}));
  EXPECT_EQ(Json::parse(d.execute("return [...document.querySelectorAll('[data-testid=session-list] .session-when')]"
                                  ".map((e) => e.textContent)")),
            Json::array({"started: unknown", "started: unknown"}));
  EXPECT_EQ(Json::parse(d.execute("return [...document.querySelectorAll('[data-testid=session-list] "
                                  "[data-testid=session-accounts]')].map((e) => e.textContent)")),
            Json::array({"account: unknown", "account: unknown"}));
  d.execute("[...document.querySelectorAll('[data-testid=session-list] [role=option]')][1].click()");
  EXPECT_TRUE(d.wait_until(k_screen_text + "return screen.includes('Main orchestrator worked in this folder before the "
                                           "IDE last closed.') && screen.includes('Resume starts it here again, "
                                           "continuing its conversation')"))
      << d.execute(k_screen_text + "return screen");
  EXPECT_TRUE(d.wait_until("return !!document.querySelector('[data-testid=resume-button]')"));
}

TEST_F(TeamRoom, AShellStartedFromTheRoomIsLiveInItsTerminalFollowsThePaneAndStops) {
  auto& d = *driver_;
  // A folder that isn't there: the program's own sentence, exactly as written.
  click("[data-agent=shell]");
  // The app chosen stays chosen when the person leaves the room and comes back.
  d.chord({k_key_ctrl, "1"});
  ASSERT_TRUE(d.wait_until("return document.querySelector('#room-title').textContent === 'Projects'"));
  d.chord({k_key_ctrl, "2"});
  // Back by its key, the room puts the keyboard in the start form once it is there: the folder is
  // typed after that, or the keys would go where the keyboard was moved to.
  ASSERT_TRUE(d.wait_until("return document.activeElement === document.querySelector('[data-testid=start-seat]')"));
  EXPECT_EQ(d.execute("return document.querySelector('[data-agent=shell]').getAttribute('aria-checked')"), "\"true\"");
  click("[data-agent=shell]");
  click("[data-isolation=checkout]");
  d.execute("document.querySelector('[data-testid=start-path]').focus()");
  d.type("/no/such/place" + k_key_enter);
  ASSERT_TRUE(d.wait_until("return !!document.querySelector('[data-testid=start-said]')"));
  EXPECT_EQ(text_of("[data-testid=start-said]"), Json("/no/such/place is not a folder on this computer.").dump());

  d.chord({k_key_ctrl, "a"});
  d.type(repo_.path().string() + k_key_enter);
  ASSERT_TRUE(d.wait_until("return !!document.querySelector('[data-testid=session-pane]')")) << screen();
  ASSERT_TRUE(typing_goes_to_the_terminal()) << "the new terminal did not take the keyboard";
  EXPECT_TRUE(
      d.wait_until("return document.querySelectorAll('[data-testid=session-list] [role=option]').length === 1"));

  d.type("echo morvik-$((6*7))" + k_key_enter);
  EXPECT_TRUE(screen_shows("morvik-42")) << screen();
  // An emoji takes two cells, as the agents count it: the terminal reports the cursor after one at
  // the third column, so what follows is not drawn over it.
  d.type(
      "stty -icanon -echo; printf '\\360\\237\\231\\202\\033[6n'; read -r -d R -t 30 pos; stty sane;"
      " echo \"after-emoji:${pos#*;}.\"" +
      k_key_enter);
  EXPECT_TRUE(screen_shows("after-emoji:3.")) << screen();
  // The agents' symbols are drawn by a face that draws them at the text's size: the corner ⎿ as
  // tall as a letter, not a small mark low in the cell.
  const Json ink = Json::parse(d.execute(R"JS(
    const style = getComputedStyle(document.querySelector('[data-testid=terminal] .xterm-rows'));
    const c = document.createElement('canvas').getContext('2d');
    c.font = `${style.fontSize} ${style.fontFamily}`;
    const tall = (t) => { const m = c.measureText(t); return m.actualBoundingBoxAscent + m.actualBoundingBoxDescent; };
    return { corner: tall('⎿'), letter: tall('H') })JS"));
  EXPECT_GE(ink["corner"].get<double>(), 0.95 * ink["letter"].get<double>()) << ink.dump();
  EXPECT_TRUE(shell_sees_the_pane_size()) << screen();

  // Pasting: the clipboard's text goes in as one piece, then Enter runs it.
  ASSERT_EQ(d.execute("const t = document.createElement('textarea'); t.value = 'echo pasted-$((2+3))';"
                      "document.body.appendChild(t); t.select(); const copied = document.execCommand('copy');"
                      "t.remove(); document.querySelector('[data-testid=terminal] .xterm-helper-textarea').focus();"
                      "return copied"),
            "true");
  d.chord({k_key_ctrl, k_key_shift, "v"});
  d.type(k_key_enter);
  EXPECT_TRUE(screen_shows("pasted-5")) << screen();

  // A narrower pane: the terminal takes the new grid and the shell is told.
  const int cols_before = grid("cols");
  d.execute("document.querySelector('[data-testid=team-room]').style.gridTemplateColumns = '560px minmax(0, 1fr)'");
  ASSERT_TRUE(d.wait_until("return Number(document.querySelector('[data-testid=terminal]').dataset.cols) < " +
                           std::to_string(cols_before)));
  EXPECT_TRUE(shell_sees_the_pane_size()) << screen();
  screenshot("team-room-shell.png");

  // Back from another room the pane attaches afresh and redraws from the kept output, which holds a
  // query the shell asked; the terminal answered it then, and must not type the answer in again.
  d.type("stty -icanon -echo; printf '\\033[c'; read -r -d c -t 60 answer; stty sane; echo \"answered:${answer:1}\"" +
         k_key_enter);
  ASSERT_TRUE(screen_shows("answered:[?1;2")) << screen();
  d.chord({k_key_ctrl, "1"});
  d.chord({k_key_ctrl, "2"});
  ASSERT_TRUE(screen_shows("answered:[?1;2")) << screen();
  ASSERT_TRUE(typing_goes_to_the_terminal()) << "the terminal did not take the keyboard back";
  d.type("echo again-$((2*2))" + k_key_enter);
  EXPECT_TRUE(screen_shows("\nagain-4")) << screen();

  // The keyboard goes back to the list, and Stop (once asked) ends the shell: its picture stays,
  // marked as stopped.
  d.chord({k_key_ctrl, k_key_shift, "l"});
  EXPECT_TRUE(d.wait_until("return document.activeElement.getAttribute('role') === 'option'"));
  click("[data-testid=stop-button]");
  ASSERT_TRUE(d.wait_until("return !!document.querySelector('[data-testid=stop-yes]')"));
  click("[data-testid=stop-yes]");
  EXPECT_TRUE(
      d.wait_until("const s = document.querySelector('[data-testid=terminal-said]');"
                   "return !!s && s.textContent === 'You stopped it.'"));
  EXPECT_TRUE(
      d.wait_until("return document.querySelector('[data-testid=pane-state]').textContent === 'stopped by you'"));
  // Stop stays until what the ended session offers is read, a step after its state is shown.
  EXPECT_TRUE(d.wait_until("return !document.querySelector('[data-testid=stop-button]')"));
  EXPECT_TRUE(screen_shows("pasted-5")) << screen();
}

// Clearing an ended helper away while a terminal of the person's still works in its worktree: the
// program's refusal where its terminal was, and the worktree stays under the terminal.
TEST_F(TeamRoom, AHelpersWorktreeATerminalStillWorksInIsNotClearedAway) {
  auto& d = *driver_;
  click("[data-agent=claude]");
  click("[data-isolation=worktree]");
  d.execute("document.querySelector('[data-testid=start-path]').focus()");
  d.type(repo_.path().string() + k_key_enter);
  ASSERT_TRUE(d.wait_until("return !!document.querySelector('[data-testid=session-pane]')"))
      << text_of("[data-testid=start-said]");
  ASSERT_TRUE(screen_shows("│ >")) << screen();
  const Json listed = invoke_from_page("sessions_list", Json::object());
  ASSERT_EQ(listed[0], "ok") << listed.dump();
  const Json helper = listed[1][0];
  const std::string worktree = helper["cwd"];
  ASSERT_EQ(invoke_from_page("session_stop", {{"id", helper["id"]}})[0], "ok");
  ASSERT_TRUE(d.wait_until("return !!document.querySelector('[data-testid=clear-button]')"));

  // A shell of the person's in that worktree, from the form unfolded again.
  press("[data-testid=start-unfold]");
  // The form takes the keyboard into its first field once it is drawn, which can come after the
  // keys sent next: the folder is typed once it has, or the rest of it goes to the Seat list.
  ASSERT_TRUE(focused("[data-testid=start-seat]"));
  click("[data-agent=shell]");
  click("[data-isolation=checkout]");
  d.execute("document.querySelector('[data-testid=start-path]').focus()");
  d.chord({k_key_ctrl, "a"});
  d.type(worktree + k_key_enter);
  ASSERT_TRUE(d.wait_until("return document.querySelectorAll('[data-testid=session-list] [role=option]').length === 2"))
      << text_of("[data-testid=start-said]");
  const std::string shell_label = "Shell \u00b7 " + std::filesystem::path(worktree).filename().string();
  ASSERT_TRUE(says("[data-testid=session-pane] .term-title", shell_label)) << text_of("[data-testid=session-pane]");

  d.execute(
      "[...document.querySelectorAll('[data-testid=session-list] [role=option]')]"
      ".find((o) => o.textContent.includes('Claude Code')).click()");
  const std::string helper_label = helper["label"];
  ASSERT_TRUE(says("[data-testid=session-pane] .term-title", helper_label));
  press("[data-testid=clear-button]");
  EXPECT_TRUE(says("[data-testid=pane-said]",
                   helper_label + " was not cleared: " + shell_label + " still works in its worktree."))
      << text_of("[data-testid=pane-said]");
  EXPECT_TRUE(std::filesystem::is_directory(worktree));
  EXPECT_EQ(d.execute("return document.querySelectorAll('[data-testid=session-list] [role=option]').length"), "2");
}

TEST_F(TeamRoom, AnAgentStartedInAProjectsRepositoryShowsItsInputBoxAndTakesWhatIsTyped) {
  auto& d = *driver_;
  // The repository joins a project through the program's own commands, as the Projects room does.
  ASSERT_EQ(invoke_from_page("project_create", {{"name", "Shop"}})[0], "ok");
  const Json added = invoke_from_page("repository_add", {{"project", "Shop"}, {"path", repo_.path().string()}});
  ASSERT_EQ(added[0], "ok") << added.dump();
  const std::string repo_name = repo_.path().filename().string();
  ASSERT_TRUE(
      d.wait_until("return document.querySelector('[data-testid=start-repository]').selectedOptions[0]"
                   "  .textContent === " +
                   Json("Shop · " + repo_name).dump()));

  click("[data-agent=claude]");
  click("[data-isolation=worktree]");
  d.chord({k_key_ctrl, k_key_enter});
  ASSERT_TRUE(d.wait_until("return !!document.querySelector('[data-testid=session-pane]')"))
      << text_of("[data-testid=start-said]");
  ASSERT_TRUE(screen_shows("│ >")) << screen();
  EXPECT_TRUE(screen_shows("╭──")) << screen();
  ASSERT_TRUE(typing_goes_to_the_terminal());
  d.type("hello there" + k_key_enter);
  EXPECT_TRUE(screen_shows("● Got: hello there")) << screen();
  EXPECT_NE(text_of("[data-testid=session-list] [role=option]").find("Claude Code · " + repo_name), std::string::npos);
  screenshot("team-room-agent.png");

  // The run that was typed into (the program may also have asked `claude --version` on its own).
  std::optional<FakeAgentRun> typed_into;
  for (const auto& run : agents_.runs())
    if (!run.inputs().empty()) typed_into = run;
  ASSERT_TRUE(typed_into);
  EXPECT_EQ(typed_into->inputs(), std::vector<std::string>{"hello there"});
  EXPECT_NE(std::filesystem::weakly_canonical(typed_into->cwd), std::filesystem::weakly_canonical(repo_.path()))
      << "the agent should work in a worktree of its own";
}

// At 1100×700 an open session has most of the room: the start form folds away, coming back on
// demand and folding again with Escape, and the terminal is where typing goes; its thread and its
// queue open when asked for, each saying what it does.
TEST_F(TeamRoom, AnOpenSessionHasTheRoomAndTheFormComesBackOnDemand) {
  auto& d = *driver_;
  ASSERT_NO_FATAL_FAILURE(at_the_small_window());
  ASSERT_NO_FATAL_FAILURE(start_claude_in_the_checkout_by_its_path());

  const std::string layout = R"JS(
    const form = document.querySelector('[data-testid=start-agent]');
    const body = document.querySelector('.term-body').getBoundingClientRect();
    const room = document.querySelector('[data-testid=team-room]').getBoundingClientRect();
    const stop = document.querySelector('[data-testid=stop-button]');
    const s = stop.getBoundingClientRect();
    return { form: form.getClientRects().length > 0, unfold: !!document.querySelector('[data-testid=start-unfold]'),
             share: Math.round(100 * body.width / room.width) >= 66, thread: !!document.querySelector('[data-testid=thread]'),
             queueLine: !!document.querySelector('[data-testid=queue-text]'),
             stop: document.elementFromPoint(s.left + s.width / 2, s.top + s.height / 2) === stop,
             cols: Number(document.querySelector('[data-testid=terminal]').dataset.cols) >= 75 })JS";
  EXPECT_TRUE(d.wait_until("return Number(document.querySelector('[data-testid=terminal]').dataset.cols) >= 75"))
      << d.execute("return document.querySelector('[data-testid=terminal]').dataset.cols");
  EXPECT_EQ(Json::parse(d.execute(layout)), Json({{"form", false},
                                                  {"unfold", true},
                                                  {"share", true},
                                                  {"thread", false},
                                                  {"queueLine", false},
                                                  {"stop", true},
                                                  {"cols", true}}))
      << d.execute(
             "const b = document.querySelector('.term-body').getBoundingClientRect(); return [b.width, b.height]");
  // Each name in the bar that gives way keeps its whole text on hover.
  EXPECT_EQ(d.execute("return [...document.querySelectorAll('.term-bar > .term-title, .term-bar > .term-part,"
                      " .term-bar > .term-cwd')].every((e) => e.title === e.textContent)"),
            "true");

  // The form comes back with the keyboard, keeps its choices, and Escape folds it again.
  click("[data-testid=start-unfold]");
  EXPECT_TRUE(
      d.wait_until("return document.activeElement === document.querySelector('[data-testid=start-seat]')"
                   " && document.querySelector('[data-testid=start-agent]').getClientRects().length > 0"));
  EXPECT_EQ(d.execute("return document.querySelector('[data-agent=claude]').getAttribute('aria-checked')"), "\"true\"");
  d.type("\uE00C");
  EXPECT_TRUE(
      d.wait_until("return document.activeElement === document.querySelector('[data-testid=start-unfold]')"
                   " && document.querySelector('[data-testid=start-agent]').getClientRects().length === 0"));

  // The queue opens on demand with the keyboard in it, and says what it does; Escape closes it.
  click("[data-testid=queue-toggle]");
  EXPECT_TRUE(d.wait_until("return document.activeElement === document.querySelector('[data-testid=queue-text]')"));
  // What the line says is asked again as it opens: the answer read when the session started may
  // have come while the agent was still drawing its first screen.
  EXPECT_TRUE(
      d.wait_until("const n = document.querySelector('[data-testid=queue-note]');"
                   "return !!n && n.textContent === 'Typed in as yours once it is between steps.'"))
      << text_of("[data-testid=queue-note]");
  EXPECT_EQ(d.execute("return !!document.querySelector('[data-testid=stop-and-send-button]')"), "false")
      << "between steps there is no turn to stop";
  d.type("\uE00C");
  EXPECT_TRUE(
      d.wait_until("return !document.querySelector('[data-testid=queue-text]')"
                   " && document.activeElement === document.querySelector('[data-testid=queue-toggle]')"));
  // The thread opens beside the terminal and says what its box does.
  click("[data-testid=thread-button]");
  // Beside the terminal, with its box in the window whatever stands above the room.
  ASSERT_TRUE(
      d.wait_until("const t = document.querySelector('[data-testid=thread]');"
                   "const say = document.querySelector('[data-testid=thread-say] button');"
                   "return !!t && t.getBoundingClientRect().width >= 240 && !!say"
                   "  && say.getBoundingClientRect().bottom <= window.innerHeight"))
      << d.execute("return document.querySelector('[data-testid=thread-say] button')?.getBoundingClientRect().bottom");
  EXPECT_EQ(text_of("[data-testid=thread-say-note]"), Json("Typed into it now, marked as from you.").dump());
  screenshot("team-room-1100.png");
}

// The agent's own transcript, read as a chat beside its terminal: what is typed into the terminal
// shows there, and what the person says in the thread's box is typed into the agent and shows too.
TEST_F(TeamRoom, AnAgentsThreadIsReadableBesideItsTerminal) {
  auto& d = *driver_;
  ASSERT_NO_FATAL_FAILURE(start_claude_in_the_checkout_by_its_path());
  d.type("fix the login, bitte" + k_key_enter);
  ASSERT_TRUE(screen_shows("● Got: fix the login, bitte")) << screen();
  click("[data-testid=thread-button]");

  const std::string messages =
      "return [...document.querySelectorAll('[data-testid=thread-message]')].map((m) => [m.dataset.who, "
      "m.querySelector('.thread-text').textContent])";
  ASSERT_TRUE(d.wait_until("const m = (() => {" + messages + "})(); return m.length === 1"))
      << text_of("[data-testid=thread]");
  EXPECT_EQ(Json::parse(d.execute(messages)), Json::array({Json::array({"person", "fix the login, bitte"})}));

  // Beside the terminal, not over it.
  const Json sides = Json::parse(d.execute(
      "const t = document.querySelector('.term-body').getBoundingClientRect();"
      "const h = document.querySelector('[data-testid=thread]').getBoundingClientRect();"
      "return { beside: h.left >= t.right - 1, sameRow: h.top < t.bottom && t.top < h.bottom, wide: h.width > 200 }"));
  EXPECT_EQ(sides, Json({{"beside", true}, {"sameRow", true}, {"wide", true}})) << sides.dump();

  // Saying something from the thread's box: typed into the agent as the person's, and shown.
  d.execute("document.querySelector('[data-testid=thread-say] textarea').focus()");
  d.type("are you done?" + k_key_enter);
  EXPECT_TRUE(screen_shows("● Got: [from the person] are you done?")) << screen();
  ASSERT_TRUE(d.wait_until("const m = (() => {" + messages + "})(); return m.length === 2"))
      << text_of("[data-testid=thread]");
  EXPECT_EQ(Json::parse(d.execute(messages))[1], Json::array({"person", "are you done?"}));
  EXPECT_FALSE(d.wait_until("return !!document.querySelector('[data-testid=thread-said]')", 1s))
      << text_of("[data-testid=thread-said]");
  screenshot("team-room-thread.png");
}

// The Team room with a project "Shop" holding the repository, two more agent accounts of the
// person's and a goal handed down to the project, all there when the program starts.
class TeamRoomControls : public TeamRoom {
 protected:
  void SetUp() override {
    const auto data = data_dir_ / "com.morvik.ide";
    write_one_project(data_dir_.path(), "Shop", "shop", repo_.path());
    write_file(data / "accounts.json",
               R"({"accounts": [{"id": "c1", "vendor": "claude", "label": "Home"},)"
               R"( {"id": "c2", "vendor": "claude", "label": "Work", "folder": ")" +
                   (data_dir_ / "claude-work").string() +
                   R"("}, {"id": "x1", "vendor": "codex", "label": "Side"}], "everywhere": {}})");
    write_file(data / "goals.json",
               R"([{"id": "g-1", "at": 1700000000, "from": "s0", "fromSigned": "Main orchestrator",)"
               R"( "project": "Shop", "title": "Ship the cart", "doneWhen": "the cart shows prices in euros"}])");
    TeamRoom::SetUp();
  }
};

// What the room offers beside the terminals, walked by keyboard: the AI app's line says where its
// program is; a reader starts in the project's repository, and its account sheet says it stays on
// its account and offers nothing this build refuses; beside a helper, every session's
// last lines show at a glance; the paused team lists the helper as held, beside the goal handed
// down to the project; the reader, once stopped, is cleared away with the program's sentence.
TEST_F(TeamRoomControls, AReaderAndAHelperAreGlancedAtHeldAndClearedAwayWithTheProgramsOwnSentences) {
  auto& d = *driver_;
  EXPECT_TRUE(says("[data-testid=start-agent-found]", (agents_.bin() / "claude").string()))
      << text_of("[data-testid=start-agent-found]");
  d.type(k_key_down);
  ASSERT_TRUE(d.wait_until("return document.querySelector('[data-testid=start-seat]').value === 'reader'"));
  ASSERT_TRUE(d.wait_until("return document.querySelector('[data-testid=start-repository]')?.value.endsWith(" +
                           Json(repo_.path().string()).dump() + ")"));
  EXPECT_EQ(d.execute("return !!document.querySelector('[data-testid=start-isolation]')"), "false")
      << "a reader works in the checkout, never in a worktree";
  d.chord({k_key_ctrl, k_key_enter});
  const std::string name = repo_.path().filename().string();
  const std::string reader_label = "Reads only \u00b7 " + name;
  ASSERT_TRUE(says("[data-testid=session-pane] .term-title", reader_label)) << text_of("[data-testid=start-said]");
  ASSERT_TRUE(screen_shows("│ >")) << screen();
  ASSERT_TRUE(typing_goes_to_the_terminal());
  const auto reader = agents_.wait_for_run("claude");
  ASSERT_TRUE(reader);
  EXPECT_EQ(std::filesystem::weakly_canonical(reader->cwd), std::filesystem::weakly_canonical(repo_.path()));
  EXPECT_NE(std::find(reader->args.begin(), reader->args.end(), "plan"), reader->args.end());

  // Its account: what it runs on and that it stays on it, with the other accounts named as what an
  // agent started under one runs on. Nothing is offered that this build always refuses: Close is
  // the sheet's one button, and has the keyboard.
  press("[data-testid=account-button]");
  ASSERT_TRUE(focused("[data-testid=account-close]"));
  EXPECT_EQ(d.execute("return document.querySelectorAll('[data-testid=account-sheet] button').length"), "1")
      << text_of("[data-testid=account-sheet]");
  EXPECT_TRUE(says("[data-testid=account-stays]",
                   reader_label +
                       " keeps this account while it runs: Morvik does not move a running agent to another account, "
                       "nor its work to another app. When the account reaches its limit, the agent waits until the "
                       "limit refills."))
      << text_of("[data-testid=account-sheet]");
  EXPECT_TRUE(says("[data-testid=account-others]",
                   "To work under another account, start an agent with it (Start an agent\u2026 \u203a Account): "
                   "Claude Code \u00b7 Work, Codex \u00b7 Side."))
      << text_of("[data-testid=account-others]");
  d.type(k_key_escape);
  EXPECT_TRUE(d.wait_until("return !document.querySelector('[data-testid=account-sheet]')"));
  EXPECT_TRUE(focused("[data-testid=account-button]"));

  // A helper beside it, in the checkout, from the form unfolded again.
  press("[data-testid=start-unfold]");
  ASSERT_TRUE(focused("[data-testid=start-seat]"));
  d.type(k_key_up);
  ASSERT_TRUE(d.wait_until("return document.querySelector('[data-testid=start-seat]').value === 'helper'"));
  press("[data-isolation=checkout]");
  d.chord({k_key_ctrl, k_key_enter});
  const std::string helper_label = "Claude Code \u00b7 " + name;
  ASSERT_TRUE(says("[data-testid=session-pane] .term-title", helper_label)) << text_of("[data-testid=start-said]");
  ASSERT_TRUE(typing_goes_to_the_terminal());

  // At a glance: from the list back to Glance, and from a card into that session's terminal.
  d.chord({k_key_ctrl, k_key_shift, "l"});
  ASSERT_TRUE(focused("[data-testid=session-list] [aria-selected=true]"));
  d.chord({k_key_shift, k_key_tab});
  ASSERT_TRUE(focused("[data-testid=glance-button]"));
  d.type(k_key_enter);
  ASSERT_TRUE(focused("[data-testid=glance-card]"));
  EXPECT_TRUE(
      d.wait_until("const s = [...document.querySelectorAll('[data-testid=glance-screen]')];"
                   "return s.length === 2 && s.every((e) => e.textContent.includes('│ >'))"))
      << text_of("[data-testid=glance]");
  d.type(k_key_tab + k_key_enter);
  ASSERT_TRUE(says("[data-testid=session-pane] .term-title", helper_label));
  ASSERT_TRUE(typing_goes_to_the_terminal());

  // The team paused: the helper is held, with nothing waiting for it; the goal handed down is there.
  press("[data-testid=pause-button]");
  EXPECT_TRUE(says("[data-testid=held-helper]", helper_label + " nothing waits for it"))
      << text_of("[data-testid=team-conduct]");
  EXPECT_EQ(Json::parse(d.execute("return [...document.querySelectorAll('[data-testid=goal] > span')]"
                                  ".map((s) => s.textContent)")),
            Json::array({"Ship the cart", "Done when the cart shows prices in euros",
                         "From Main orchestrator \u00b7 waits for its orchestrator to run"}));
  press("[data-testid=pause-button]");
  EXPECT_TRUE(d.wait_until("return !document.querySelector('[data-testid=held-list]')"));

  // The reader stopped, then cleared away: the program's sentence where its terminal was.
  d.execute("document.querySelector('[data-testid=session-list] [role=option]').click()");
  ASSERT_TRUE(says("[data-testid=session-pane] .term-title", reader_label));
  press("[data-testid=stop-button]");
  // The question opens on keeping it running; Shift+Tab only reaches Yes once it is there.
  ASSERT_TRUE(d.wait_until("return document.activeElement?.textContent === 'Keep it running'"))
      << text_of("[data-testid=session-pane]");
  d.chord({k_key_shift, k_key_tab});
  ASSERT_TRUE(focused("[data-testid=stop-yes]"));
  d.type(k_key_enter);
  press("[data-testid=clear-button]");
  EXPECT_TRUE(says("[data-testid=room-said]", reader_label + " is cleared away; it had no worktree of its own."))
      << text_of("[data-testid=pane-said]");
  EXPECT_TRUE(
      d.wait_until("return document.querySelectorAll('[data-testid=session-list] [role=option]').length === 1"));
  EXPECT_TRUE(focused("[data-testid=session-list] [role=option]"));
}

// The thread's box: a picture pasted is kept in the session's folder and attached, a file dropped
// on the box is attached where it lies, Voice says what the system cannot do, and what is said
// carries a mention of each.
TEST_F(TeamRoom, TheThreadsBoxTakesAPastedPictureAndADroppedFileAndSaysWhatVoiceCannot) {
  auto& d = *driver_;
  write_file(repo_ / "notes.txt", "the cart\n");
  ASSERT_NO_FATAL_FAILURE(start_claude_in_the_checkout_by_its_path());
  press("[data-testid=thread-button]");
  ASSERT_TRUE(d.wait_until("return !!document.querySelector('[data-testid=thread-say] textarea')"));
  d.execute(R"JS(
    const box = document.querySelector('[data-testid=thread-say] textarea');
    box.focus();
    const png = Uint8Array.from(atob('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=='),
      (c) => c.charCodeAt(0));
    const pasted = new DataTransfer();
    pasted.items.add(new File([png], 'My Screen (1).png', { type: 'image/png' }));
    box.dispatchEvent(new ClipboardEvent('paste', { clipboardData: pasted, bubbles: true, cancelable: true }));
  )JS");
  ASSERT_TRUE(d.wait_until("return document.querySelectorAll('[data-testid=attachment]').length === 1"))
      << text_of("[data-testid=thread-say]");
  d.execute(
      "const dropped = new DataTransfer(); dropped.setData('text/uri-list', arguments[0]);"
      "document.querySelector('[data-testid=thread-say] textarea').dispatchEvent("
      "  new DragEvent('drop', { dataTransfer: dropped, bubbles: true, cancelable: true }))",
      Json::array({"file://" + (repo_ / "notes.txt").string()}).dump());
  ASSERT_TRUE(d.wait_until("return document.querySelectorAll('[data-testid=attachment]').length === 2"))
      << text_of("[data-testid=thread-say]");
  EXPECT_EQ(Json::parse(d.execute("return [...document.querySelectorAll('[data-testid=attachment]')].map((a) =>"
                                  " [a.dataset.kind, a.querySelector('.attachment-name').textContent,"
                                  "  !!a.querySelector('img[src^=\"data:image/png;base64,\"]')])")),
            Json::parse(R"([["image", "My-Screen--1-.png", true], ["file", "notes.txt", false]])"));
  const auto kept = repo_ / ".morvik" / "attachments";
  EXPECT_EQ(read_file(kept / ".gitignore"), "*\n");

  press("[data-testid=voice-button]");
  EXPECT_TRUE(says("[data-testid=thread-said]",
                   "Voice typing can't be started from here on this system: it has no key that opens dictation. Use "
                   "your desktop's own dictation, if it has one, with the message box selected."))
      << text_of("[data-testid=thread-say]");
  EXPECT_TRUE(focused("[data-testid=thread-say] textarea"));

  d.type("look at these" + k_key_enter);
  ASSERT_TRUE(d.wait_until("return !document.querySelector('[data-testid=attachment]')"))
      << text_of("[data-testid=thread-say]");
  std::vector<std::string> inputs;
  ASSERT_TRUE(poll_until([&] {
    for (const auto& run : agents_.runs())
      if (!run.inputs().empty()) inputs = run.inputs();
    return !inputs.empty();
  }));
  std::string stored;
  for (const auto& entry : std::filesystem::directory_iterator(kept))
    if (entry.path().filename() != ".gitignore") stored = entry.path().filename().string();
  EXPECT_TRUE(stored.ends_with("-My-Screen--1-.png")) << stored;
  // As the program types a message, its mentions come first, after who it is from.
  EXPECT_EQ(inputs.back(), "[from the person] @.morvik/attachments/" + stored + " @notes.txt look at these");
}

// With the start form open over a session at the small window, the session's bar still names it
// whole (the buttons go to a line of their own rather than squeeze it), Start is in view without
// scrolling, and Stop and its question are where a click reaches them; in the large window the bar
// reads whole too.
TEST_F(TeamRoom, TheSessionsBarReadsWholeAndStartAndStopStayInReachWithTheFormOpen) {
  auto& d = *driver_;
  ASSERT_NO_FATAL_FAILURE(at_the_small_window());
  ASSERT_NO_FATAL_FAILURE(start_claude_in_the_checkout_by_its_path());
  const std::string look = R"JS(
    const whole = (e) => !!e && e.scrollWidth <= e.clientWidth + 1;
    const reach = (e) => {
      if (!e) return false;
      const r = e.getBoundingClientRect();
      return r.bottom <= window.innerHeight && r.top >= 0
        && document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2) === e;
    };
    const bar = document.querySelector('[data-testid=session-pane] .term-bar');
    const parts = [...bar.querySelectorAll('.term-title, .term-part')];
    return { names: parts.length >= 2 && parts.every(whole), start: reach(document.querySelector('[data-testid=start-button]')),
             stop: reach(document.querySelector('[data-testid=stop-button]')) })JS";
  press("[data-testid=start-unfold]");
  ASSERT_TRUE(focused("[data-testid=start-seat]"));
  const std::string start_at =
      "const r = document.querySelector('[data-testid=start-button]').getBoundingClientRect();"
      "return [r.top, r.bottom, window.innerHeight]";
  EXPECT_TRUE(d.wait_until("const l = (() => {" + look + "})(); return l.names && l.start && l.stop"))
      << d.execute(look) << " bar: " << text_of("[data-testid=session-pane] .term-bar")
      << " Start: " << d.execute(start_at);
  press("[data-testid=stop-button]");
  EXPECT_TRUE(
      d.wait_until("const y = document.querySelector('[data-testid=stop-yes]'); const r = y.getBoundingClientRect();"
                   "return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2) === y"));
  d.type(k_key_escape);
  screenshot("team-room-form-open-1100.png");

  d.set_window_size(1600, 1000);
  ASSERT_TRUE(d.wait_until("return window.innerWidth > 1500"));
  EXPECT_TRUE(d.wait_until("const l = (() => {" + look + "})(); return l.names && l.start && l.stop"))
      << d.execute(look) << " bar: " << text_of("[data-testid=session-pane] .term-bar");
  // Folded again, the session has the room and the bar still reads whole.
  d.execute("document.querySelector('[data-testid=start-seat]').focus()");
  d.type(k_key_escape);
  ASSERT_TRUE(focused("[data-testid=start-unfold]"));
  EXPECT_TRUE(d.wait_until("const l = (() => {" + look + "})(); return l.names && l.stop")) << d.execute(look);
}

// Back in the Team room by its key, its first picture is its last: the terminal (a few thousand
// dated lines in it) is the one left there, not made again and re-fitted, and it has the keyboard
// from that first picture on.
TEST_F(TeamRoom, BackInTheRoomItsFirstPictureIsItsLast) {
  auto& d = *driver_;
  agents_.set_scenario("claude", "run for i in $(seq 3000); do printf '%(%F %T)T step %d done\\n' -1 \"$i\"; done\n");
  ASSERT_NO_FATAL_FAILURE(start_claude_in_the_checkout_by_its_path());
  ASSERT_TRUE(screen_shows("step 3000 done")) << screen();
  // The pane settles in steps (its model row comes once read, and the terminal is fitted again under
  // it): what a visit must find again is the settled pane, its terminal's size unchanged for a second.
  ASSERT_EQ(d.execute_async(R"JS(
      const done = arguments[arguments.length - 1];
      const size = () => { const h = document.querySelector('[data-testid=session-pane] [data-testid=terminal]');
        return h ? `${h.dataset.cols}x${h.dataset.rows}` : ''; };
      let last = size(), since = performance.now();
      const began = since;
      const tick = () => {
        const now = size();
        if (now !== last) { last = now; since = performance.now(); }
        if (now !== '' && performance.now() - since >= 1000) done('settled');
        else if (performance.now() - began > 20000) done(`still changing: ${now}`);
        else requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    )JS"),
            "\"settled\"");
  d.execute("document.querySelector('[data-testid=terminal] .xterm').dataset.leftHere = 'yes'");
  for (int visit = 0; visit < 3; ++visit) {
    d.chord({k_key_ctrl, "1"});
    ASSERT_TRUE(d.wait_until("return document.querySelector('#room-title')?.textContent === 'Projects'"));
    // What the room shows, frame by frame from its first, for two seconds after its key.
    const Json looks = Json::parse(d.execute_async(R"JS(
      const done = arguments[arguments.length - 1];
      const look = () => {
        const room = document.querySelector('[data-testid=team-room]');
        if (!room || room.hidden || room.getClientRects().length === 0) return null;
        const pane = room.querySelector('[data-testid=session-pane]');
        const host = pane?.querySelector('[data-testid=terminal]');
        const bar = pane?.querySelector('.term-bar');
        return JSON.stringify([pane?.className, host && [...host.children].map((c) => c.className),
          host?.querySelector('.xterm')?.dataset.leftHere ?? 'made again', host?.dataset.cols, host?.dataset.rows,
          bar?.getBoundingClientRect().height, host?.querySelector('.xterm-rows')?.innerText,
          document.activeElement === host?.querySelector('.xterm-helper-textarea')]);
      };
      const seen = [];
      const began = performance.now();
      const tick = () => {
        const l = look();
        if (l !== null && seen[seen.length - 1] !== l) seen.push(l);
        if (performance.now() - began < 2000) requestAnimationFrame(tick); else done(seen);
      };
      window.dispatchEvent(new KeyboardEvent('keydown', { key: '2', code: 'Digit2', ctrlKey: true, bubbles: true }));
      requestAnimationFrame(tick);
    )JS"));
    ASSERT_EQ(looks.size(), 1u) << "visit " << visit << ": " << looks.dump(1);
    const Json first = Json::parse(looks[0].get<std::string>());
    EXPECT_EQ(first[2], "yes") << first.dump();
    EXPECT_EQ(first[7], true) << "the terminal did not have the keyboard: " << first.dump();
  }
}

// The Team room keeps its terminal while out of sight; when a pane of another room shows the same
// session meanwhile (a shell of the person's own, in the project's Terminal room) and so takes its
// stream, the Team room's terminal takes the stream back once in sight again: what was typed in the
// other room is on its screen.
TEST_F(TeamRoom, AKeptTerminalTakesItsStreamBackFromAnotherRoomsPane) {
  auto& d = *driver_;
  ASSERT_EQ(invoke_from_page("project_create", {{"name", "Shop"}})[0], "ok");
  ASSERT_EQ(invoke_from_page("repository_add", {{"project", "Shop"}, {"path", repo_.path().string()}})[0], "ok");
  // Into the terminal in sight, once the keyboard stays on it: the room just shown may still be
  // placing the keyboard, and the Team room's terminal is kept, out of sight, beside it.
  const auto type_in_the_terminal = [&](const std::string& line) {
    const std::string held =
        "const t = [...document.querySelectorAll('[data-testid=terminal]')].find((e) => e.getClientRects().length > 0)"
        "  ?.querySelector('.xterm-helper-textarea');"
        "if (!t) return false;"
        "if (document.activeElement !== t || window.__heldSince === undefined) {"
        "  t.focus(); window.__heldSince = performance.now(); }"
        "return document.activeElement === t && performance.now() - window.__heldSince > 300;";
    d.execute("window.__heldSince = undefined");
    ASSERT_TRUE(d.wait_until(held)) << screen();
    d.type(line + k_key_enter);
  };
  d.chord({k_key_ctrl, "1"});
  click("[data-project-room=terminal]");
  click("[data-testid=terminal-open]");
  ASSERT_TRUE(
      d.wait_until("return !!document.querySelector('[data-testid=shell-pane] [data-testid=terminal] .xterm')"));
  type_in_the_terminal("echo first-$((1+1))");
  ASSERT_TRUE(screen_shows("first-2")) << screen();

  d.chord({k_key_ctrl, "2"});
  ASSERT_TRUE(d.wait_until("return document.querySelector('#room-title')?.textContent === 'Team'"));
  click("[data-testid=session-list] [role=option]");
  ASSERT_TRUE(screen_shows("first-2")) << screen();

  d.chord({k_key_ctrl, "1"});
  ASSERT_TRUE(
      d.wait_until("return !!document.querySelector('[data-testid=shell-pane] [data-testid=terminal] .xterm')"));
  ASSERT_TRUE(screen_shows("first-2")) << screen();
  type_in_the_terminal("echo second-$((2+2))");
  ASSERT_TRUE(screen_shows("second-4")) << screen();

  d.chord({k_key_ctrl, "2"});
  ASSERT_TRUE(d.wait_until("return document.querySelector('#room-title')?.textContent === 'Team'"));
  EXPECT_TRUE(screen_shows("second-4")) << screen();
  type_in_the_terminal("echo third-$((3+3))");
  EXPECT_TRUE(screen_shows("third-6")) << screen();
}

}  // namespace
}  // namespace morvik::testing
