// The interface as a person meets it, in the real `morvik-ide` window under a private X server:
// the keyboard in the rail, every room marked built, the session bar at the smallest
// window, stopping, composed input, legible text with a face for every glyph agents draw, the
// first frame, and adding a repository by keyboard.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "testsupport/desktop.hpp"
#include "testsupport/fake_agent.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::testing {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

class Interface : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
    isolate_git();
    make_repository(repo_.path());
    std::filesystem::create_directories(data_dir_ / "home");
    auto env = window_test_env(xvfb_, runtime_dir_.path(), data_dir_.path());
    env["PATH"] = agents_.path_value();
    env["HOME"] = (data_dir_ / "home").string();
    env["SHELL"] = "/bin/bash";
    driver_ = std::make_unique<WebDriver>(env, build_dir() / "e2e-interface-webdriver.log");
    driver_->start_session(build_dir() / "ide" / "morvik-ide");
    ASSERT_TRUE(eventually("return !!window.__MORVIK__ && !!document.querySelector('[data-testid=status-version]')"))
        << "the interface did not come up";
  }

  bool eventually(const std::string& script) { return driver_->wait_until(script); }
  Json run(const std::string& script, const Json& args = Json::array()) {
    return Json::parse(driver_->execute(script, args.dump()));
  }
  // What the script `expression` comes to, once it has come to `expected` (or the wait gave up).
  Json settled(const std::string& expression, const Json& expected) {
    eventually("return JSON.stringify(" + expression + ") === " + Json(expected.dump()).dump());
    return run("return " + expression);
  }
  Json invoke(const std::string& name, const Json& args) {
    return Json::parse(driver_->invoke_from_page(name, args.dump()));
  }
  // Clicks what `selector` finds once it is there.
  void click(const std::string& selector) {
    ASSERT_TRUE(eventually("return !!document.querySelector(" + Json(selector).dump() + ")"))
        << selector << " is not there: " << driver_->last_wait_error();
    run("document.querySelector(arguments[0]).click()", {selector});
  }
  std::string text_of(const std::string& selector) {
    const Json text = run("const e = document.querySelector(arguments[0]); return e ? e.innerText : null", {selector});
    return text.is_string() ? text.get<std::string>() : "(none)";
  }
  std::string screen() {
    return run("const r = document.querySelector('[data-testid=terminal] .xterm-rows');"
               "return r ? r.innerText.replace(/\\u00a0/g, ' ') : ''")
        .get<std::string>();
  }
  bool screen_shows(const std::string& needle) {
    return eventually(
        "const r = document.querySelector('[data-testid=terminal] .xterm-rows');"
        "return !!r && r.innerText.replace(/\\u00a0/g, ' ').includes(" +
        Json(needle).dump() + ")");
  }
  bool terminal_has_keyboard() {
    return run("return document.activeElement === document.querySelector('.xterm-helper-textarea')").get<bool>();
  }
  std::string room_title() { return text_of("#room-title"); }
  // Where the keyboard is: the room a rail item opens, or what else has it.
  std::string keyboard_at() {
    return run("const a = document.activeElement;"
               "return a && a.dataset.room ? 'rail:' + a.dataset.room : (a ? a.tagName + '.' + a.className : 'none')")
        .get<std::string>();
  }
  // Starts a session from the Team room's form and waits until its terminal has the keyboard.
  void start_from_form(const std::string& agent, const std::string& folder) {
    driver_->chord({k_key_ctrl, "2"});
    ASSERT_TRUE(eventually("return !!document.activeElement.closest('[data-testid=start-agent]')"));
    click("[data-agent=" + agent + "]");
    if (!folder.empty()) {
      run("const s = document.querySelector('[data-testid=start-repository]'); s.value = '';"
          "s.dispatchEvent(new Event('change', { bubbles: true }))");
      ASSERT_TRUE(eventually("return !!document.querySelector('[data-testid=start-path]')"));
      run("document.querySelector('[data-testid=start-path]').focus()");
      driver_->type(folder);
    }
    driver_->chord({k_key_ctrl, k_key_enter});
    ASSERT_TRUE(eventually("return !!document.querySelector('[data-testid=session-pane]')"))
        << text_of("[data-testid=start-said]");
    ASSERT_TRUE(eventually("return document.activeElement === document.querySelector('.xterm-helper-textarea')"));
  }

  // Starts Claude Code from the Team room's form, and leaves for the inbox by its key before the
  // start has answered.
  void start_claude_and_leave() {
    driver_->chord({k_key_ctrl, "2"});
    ASSERT_TRUE(eventually("return !!document.activeElement.closest('[data-testid=start-agent]')"));
    click("[data-agent=claude]");
    ASSERT_TRUE(eventually("return !document.querySelector('[data-testid=start-button]').disabled"));
    run("document.querySelector('[data-testid=start-button]').click();"
        "window.dispatchEvent(new KeyboardEvent('keydown', {key: '3', code: 'Digit3', ctrlKey: true, bubbles: true}))");
    ASSERT_TRUE(eventually("return document.querySelector('#room-title').textContent === 'Inbox'"));
  }

  FakeAgents agents_;
  TempDir repo_;
  Xvfb xvfb_;
  TempDir runtime_dir_;
  TempDir data_dir_;  // the program's data folder: a test never touches the person's own
  std::unique_ptr<WebDriver> driver_;
};

// The person starts an agent and goes to another room before its terminal is there: back by the
// Team room's key, the new terminal has the keyboard, as it would have had they stayed.
TEST_F(Interface, ATerminalStartedWhileThePersonIsAwayHasTheKeyboardWhenTheyComeBack) {
  auto& d = *driver_;
  ASSERT_EQ(invoke("project_create", {{"name", "Shop"}})[0], "ok");
  ASSERT_EQ(invoke("repository_add", {{"project", "Shop"}, {"path", repo_.path().string()}})[0], "ok");
  ASSERT_NO_FATAL_FAILURE(start_claude_and_leave());
  // The start answers while the person is in the inbox.
  const auto started = [&] { return invoke("sessions_list", Json::object())[1].size() == 1; };
  for (const auto until = std::chrono::steady_clock::now() + k_window_patience;
       !started() && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(started());

  d.chord({k_key_ctrl, "2"});
  ASSERT_TRUE(eventually("return document.activeElement === document.querySelector('.xterm-helper-textarea')"))
      << keyboard_at();
  ASSERT_TRUE(screen_shows("│ >")) << screen();
  d.type("hello" + k_key_enter);
  ASSERT_TRUE(screen_shows("Got: hello")) << screen();
}

// The same, when the person is back before the start has answered (its worktree takes its time):
// the room they came back to opens the new terminal with the keyboard once the start answers.
TEST_F(Interface, AStartThatAnswersOnceThePersonIsBackOpensItsTerminalWithTheKeyboard) {
  auto& d = *driver_;
  ASSERT_EQ(invoke("project_create", {{"name", "Shop"}})[0], "ok");
  ASSERT_EQ(invoke("repository_add", {{"project", "Shop"}, {"path", repo_.path().string()}})[0], "ok");
  // Making the agent's worktree waits, in git's own hook, until the test lets it go on.
  TempDir hold;
  const auto hook = repo_.path() / ".git" / "hooks" / "post-checkout";
  write_file(hook, "#!/bin/sh\n[ \"$1\" = 0000000000000000000000000000000000000000 ] || exit 0\ntouch '" +
                       (hold / "waiting").string() + "'\nwhile [ ! -e '" + (hold / "go").string() +
                       "' ]; do sleep 0.05; done\n");
  std::filesystem::permissions(hook, std::filesystem::perms::owner_all);
  ASSERT_NO_FATAL_FAILURE(start_claude_and_leave());
  ASSERT_TRUE(poll_until([&] { return std::filesystem::exists(hold / "waiting"); }))
      << "the start never made its worktree";

  // Back in the Team room while the start still waits; then it answers.
  d.chord({k_key_ctrl, "2"});
  ASSERT_TRUE(eventually("return document.querySelector('#room-title').textContent === 'Team'"));
  write_file(hold / "go", "");
  ASSERT_TRUE(eventually("return document.activeElement === document.querySelector('.xterm-helper-textarea')"))
      << keyboard_at();
  ASSERT_TRUE(screen_shows("│ >")) << screen();
  d.type("hello" + k_key_enter);
  ASSERT_TRUE(screen_shows("Got: hello")) << screen();
}

// A room opened by its key from the Team room, whose terminal had the keyboard, takes the keyboard
// for its first control every time: the terminal, hidden with its room, still holds the keyboard
// for a frame before the browser lets it go, and a room that looked in that frame kept its hands off.
TEST_F(Interface, ARoomOpenedByItsKeyFromATerminalTakesTheKeyboardEveryTime) {
  auto& d = *driver_;
  ASSERT_EQ(invoke("project_create", {{"name", "Shop"}})[0], "ok");
  ASSERT_EQ(invoke("repository_add", {{"project", "Shop"}, {"path", repo_.path().string()}})[0], "ok");
  start_from_form("claude", "");
  for (int round = 0; round < 60; ++round) {
    d.chord({k_key_ctrl, "2"});
    ASSERT_TRUE(eventually("return document.activeElement === document.querySelector('.xterm-helper-textarea')"))
        << "round " << round << ": " << keyboard_at();
    d.chord({k_key_ctrl, "1"});
    ASSERT_TRUE(eventually("return !!document.activeElement?.matches('[data-testid=create-name]')"))
        << "round " << round << ": " << keyboard_at();
  }
}

// Up and Down in the rail only move the highlight; Enter opens the room and keeps the keyboard in
// the rail, so nothing pressed there reaches the agent. Every room's part is built, and the rail
// marks none as not built; what a developer reads waits behind Details.
TEST_F(Interface, TheRailKeepsTheKeyboardAndMarksEveryRoomBuilt) {
  auto& d = *driver_;
  ASSERT_EQ(invoke("project_create", {{"name", "Shop"}})[0], "ok");
  ASSERT_EQ(invoke("repository_add", {{"project", "Shop"}, {"path", repo_.path().string()}})[0], "ok");
  start_from_form("claude", "");
  ASSERT_TRUE(screen_shows("│ >")) << screen();
  d.type("first" + k_key_enter);
  ASSERT_TRUE(screen_shows("Got: first")) << screen();

  // To Projects by its key, then into the rail.
  d.chord({k_key_ctrl, "1"});
  ASSERT_TRUE(eventually("return document.querySelector('#room-title').textContent === 'Projects'"));
  // Opened by its key, the room gives the keyboard to its first control once it is drawn; only
  // then is the keyboard moved into the rail, or that first focus could land after the move.
  ASSERT_TRUE(eventually("return !!document.activeElement?.matches('[data-testid=create-name]')")) << keyboard_at();
  run("document.querySelector('.rail [aria-current=page]').focus()");
  d.type(k_key_down + k_key_down + k_key_down + k_key_up + k_key_up);
  EXPECT_TRUE(eventually("return document.activeElement.dataset.room === 'team'")) << keyboard_at();
  EXPECT_EQ(keyboard_at(), "rail:team");
  EXPECT_EQ(room_title(), "Projects") << "moving through the rail opened a room";
  d.type(k_key_enter);
  ASSERT_TRUE(eventually("return !!document.querySelector('[data-testid=team-room]')"));
  EXPECT_EQ(keyboard_at(), "rail:team") << "opening the room from the rail took the keyboard away";
  d.type(k_key_down + k_key_down + k_key_enter);
  ASSERT_TRUE(eventually("return document.querySelector('#room-title').textContent === 'Board'"));
  EXPECT_EQ(keyboard_at(), "rail:board");

  // Back by its key, the Team room gives the keyboard back to the terminal that had it.
  d.chord({k_key_ctrl, "2"});
  ASSERT_TRUE(eventually("return document.activeElement === document.querySelector('.xterm-helper-textarea')"))
      << keyboard_at();
  d.type("second" + k_key_enter);
  ASSERT_TRUE(screen_shows("Got: second")) << screen();
  std::optional<FakeAgentRun> typed_into;
  for (const auto& r : agents_.runs())
    if (!r.inputs().empty()) typed_into = r;
  ASSERT_TRUE(typed_into);
  EXPECT_EQ(typed_into->inputs(), (std::vector<std::string>{"first", "second"}));

  // A room opened by a click, after the highlight was moved elsewhere: Tab reaches that room's
  // item in the rail, not the one the highlight was left on.
  run("document.querySelector('.rail [aria-current=page]').focus()");
  d.type(k_key_down);
  ASSERT_TRUE(eventually("return document.activeElement.dataset.room !== 'team'")) << keyboard_at();
  click(".rail [data-room=projects]");
  ASSERT_TRUE(eventually("return document.querySelector('#room-title').textContent === 'Projects'"));
  EXPECT_EQ(settled("[...document.querySelectorAll('.rail [data-room]')].filter((b) => b.tabIndex === 0)"
                    ".map((b) => b.dataset.room)",
                    Json::array({"projects"})),
            Json::array({"projects"}));

  // The rail marks what is not built, by what each room's command answers (once they have answered):
  // every room is built now.
  settled("[...document.querySelectorAll('.rail [data-room]')].every((b) => b.dataset.built === 'true')", Json(true));
  const Json marks =
      run("return Object.fromEntries([...document.querySelectorAll('.rail [data-room]')]"
          ".map((b) => [b.dataset.room, b.dataset.built === 'true' ? 'built' : b.title]))");
  for (const std::string room :
       {"projects", "team", "inbox", "board", "landing", "preview", "look", "settings", "machine"})
    EXPECT_EQ(marks[room], "built") << room;

  // Settings: its parts in order, every one built.
  click("[data-room=settings]");
  ASSERT_TRUE(eventually("return document.querySelectorAll('[data-testid=keys-settings] [data-binding]').length > 0"));
  const Json settings_parts = {"person-settings",   "accounts-panel", "window-settings",   "connectors-panel",
                               "permissions-panel", "keys-settings",  "machines-settings", "recipes-panel",
                               "updates-settings",  "loop-settings",  "whats-new"};
  EXPECT_EQ(settled("[...document.querySelector('.room-body').children].map((c) => c.dataset.testid)", settings_parts),
            settings_parts);
  EXPECT_EQ(run("return document.querySelectorAll('.room-body [data-testid=room-not-built]').length"), 0);
  EXPECT_EQ(run("return document.querySelector('.room').innerText.includes('keys_get')"), false);

  // Each of a project's nine rooms shows what its part answers once built, and until then says what it
  // will hold; no other room name is used twice.
  click("[data-room=projects]");
  ASSERT_TRUE(eventually("return document.querySelectorAll('[data-project-room]').length === 9"));
  for (const std::string room :
       {"talk", "design", "build", "code", "terminal", "integrations", "frame", "operations", "extensions"}) {
    click("[data-project-room=" + room + "]");
    ASSERT_TRUE(eventually("const body = document.querySelector('[data-project-room-body=" + room +
                           "]');"
                           "if (!body) return false;"
                           "if (body.querySelector('[data-testid=room-answer], [data-testid=files-panel], "
                           "[data-testid=checkpoints], [data-testid=plan], [data-testid=connectors-panel], "
                           "[data-testid=project-extensions], [data-testid=build-room], [data-testid=talk-room], "
                           "[data-testid=terminal-room], [data-testid=frame-room]')) return true;"
                           "const b = body.querySelector('[data-testid=room-not-built]');"
                           "return !!b && b.querySelector('.not-built-holds').textContent.length > 20"))
        << room << ": " << text_of("[data-testid=project-rooms]");
  }
  // Extensions alone is both: the rail's room holds this computer's extensions, a project's room what
  // they do in that project.
  EXPECT_EQ(run("const rail = [...document.querySelectorAll('.rail .rail-name')].map((n) => n.textContent);"
                "return [...document.querySelectorAll('[data-project-room]')].map((t) => t.textContent)"
                ".filter((n) => rail.includes(n))"),
            Json::array({"Extensions"}));

  // Developer detail is there when asked for, not before.
  const std::string data_file = (data_dir_ / "com.morvik.ide" / "projects.json").string();
  EXPECT_EQ(text_of("[data-testid=statusbar]").find("events"), std::string::npos) << text_of("[data-testid=statusbar]");
  EXPECT_EQ(run("return document.body.innerText.includes(arguments[0])", {data_file}), false);
  click("[data-testid=status-details]");
  click("[data-testid=projects-details] summary");
  EXPECT_TRUE(eventually("return document.querySelector('[data-testid=statusbar]').innerText.includes('events')"));
  EXPECT_TRUE(eventually("return document.body.innerText.includes(" + Json(data_file).dump() + ")"));
  // The round trip, measured once the first frame is up, is there too.
  EXPECT_TRUE(
      eventually("return !!document.querySelector('[data-testid=statusbar] [title=\"Round trip of one command\"]')"))
      << text_of("[data-testid=statusbar]");
}

// At the smallest window the session bar keeps its state and Stop in view; what typing through an
// input method brings arrives once; Stop asks first, and an ended session says the person stopped it.
TEST_F(Interface, AtTheSmallestWindowStopStaysInReachAsksFirstAndSaysWhoStoppedIt) {
  auto& d = *driver_;
  d.set_window_size(960, 640);
  ASSERT_TRUE(eventually("return window.innerWidth <= 960"));
  start_from_form("shell", repo_.path().string());
  EXPECT_EQ(run("return document.querySelector('[data-isolation=checkout]').getAttribute('aria-checked')"), "true")
      << "a plain shell works in the checkout";

  // Typed keys of characters the keyboard has no key for, an input method's composition, and a
  // commit it never composed: each arrives once.
  // The shell is reading once it has said so: what is typed before then may be lost with the line
  // editor's own terminal settings, as in any terminal.
  d.type("echo reading-$((6*7)); read -r a; read -r b; read -r c; printf '[%s|%s|%s]\\n' \"$a\" \"$b\" \"$c\"" +
         k_key_enter);
  ASSERT_TRUE(screen_shows("reading-42")) << screen();
  d.type("日本語🙂é✓" + k_key_enter);
  // Each step of an input method's work comes as an event of its own, as the window delivers them.
  const auto input_method = [&](const std::string& steps) {
    d.execute_async(
        "const done = arguments[arguments.length - 1];"
        "const t = document.querySelector('.xterm-helper-textarea');"
        "const steps = [" +
        steps +
        "];"
        "const next = (i) => { if (i === steps.length) { setTimeout(() => done(true), 30); return; }"
        "  steps[i](); setTimeout(() => next(i + 1), 30); };"
        "next(0);");
  };
  input_method(
      "() => t.dispatchEvent(new CompositionEvent('compositionstart', { data: '' })),"
      "() => { t.value += 'にほ'; t.dispatchEvent(new CompositionEvent('compositionupdate', { data: 'にほ' })); },"
      "() => { t.value = t.value.replace(/にほ$/, '日本');"
      "        t.dispatchEvent(new CompositionEvent('compositionupdate', { data: '日本' })); },"
      "() => t.dispatchEvent(new CompositionEvent('compositionend', { data: '日本' }))");
  d.type(k_key_enter);
  input_method(
      "() => { t.value += '🎉'; t.dispatchEvent(new InputEvent('input', { data: '🎉', inputType: 'insertFromComposition' "
      "}));"
      "        t.dispatchEvent(new CompositionEvent('compositionend', { data: '🎉' })); }");
  d.type(k_key_enter);
  EXPECT_TRUE(screen_shows("[日本語🙂é✓|日本|🎉]")) << screen();

  // Every part of the bar but the state and Stop gives way, with an ellipsis and a tooltip.
  const Json bar = run(R"JS(
    const bar = document.querySelector('.term-bar').getBoundingClientRect();
    const stop = document.querySelector('[data-testid=stop-button]').getBoundingClientRect();
    const x = stop.left + stop.width / 2, y = stop.top + stop.height / 2;
    const clipped = [...document.querySelectorAll('.term-bar > *')]
      .filter((e) => e.scrollWidth > e.clientWidth + 1 && !e.title).map((e) => e.className);
    return { inside: stop.left >= bar.left && stop.right <= bar.right && stop.right <= window.innerWidth,
             reachable: document.elementFromPoint(x, y) === document.querySelector('[data-testid=stop-button]'),
             state: document.querySelector('[data-testid=pane-state]').scrollWidth
               <= document.querySelector('[data-testid=pane-state]').clientWidth, clipped };
  )JS");
  EXPECT_EQ(bar, Json({{"inside", true}, {"reachable", true}, {"state", true}, {"clipped", Json::array()}}))
      << bar.dump();

  // Stop asks; Escape keeps it running.
  click("[data-testid=stop-button]");
  ASSERT_TRUE(eventually("return !!document.querySelector('[data-testid=stop-question]')"));
  EXPECT_TRUE(eventually("return document.activeElement.textContent === 'Keep it running'"));
  d.type(k_key_escape);
  ASSERT_TRUE(eventually("return !document.querySelector('[data-testid=stop-question]')"));
  EXPECT_EQ(text_of("[data-testid=pane-state]"), "running");
  EXPECT_TRUE(eventually("return document.activeElement === document.querySelector('[data-testid=stop-button]')"))
      << run("return document.activeElement.outerHTML.slice(0, 120)");
  click("[data-testid=stop-button]");
  ASSERT_TRUE(eventually("return !!document.querySelector('[data-testid=stop-yes]')"));
  click("[data-testid=stop-yes]");
  ASSERT_TRUE(eventually("return document.querySelector('[data-testid=pane-state]').textContent === 'stopped by you'"))
      << text_of("[data-testid=pane-state]");
  EXPECT_TRUE(
      eventually("const s = document.querySelector('[data-testid=terminal-said]');"
                 "return !!s && s.textContent === 'You stopped it.'"))
      << text_of("[data-testid=terminal-said]");
  // The activity log keeps the stop as a stop, not as the code the stop ended the shell with.
  Json events, ended;
  const auto deadline = std::chrono::steady_clock::now() + k_window_patience;
  while (!ended.is_object() && std::chrono::steady_clock::now() < deadline) {
    events = invoke("events_list", Json::object());
    for (const Json& e : events[1]["events"]) {
      if (e["kind"] == "session-ended") ended = e;
    }
    if (!ended.is_object()) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(ended.is_object()) << events.dump();
  EXPECT_EQ(ended["sentence"], ended["label"].get<std::string>() + " was stopped.") << ended.dump();
  EXPECT_TRUE(
      eventually("return document.querySelector('[data-testid=session-state]').textContent === 'stopped by you'"));
  EXPECT_EQ(text_of("[data-testid=session-state]"), "stopped by you");

  // Back in the room by its key, the keyboard that was in the terminal goes to what the stopped
  // session still offers (a shell in the checkout is not resumed: Dismiss): its terminal takes no
  // typing.
  run("document.querySelector('.xterm-helper-textarea').focus()");
  d.chord({k_key_ctrl, "1"});
  ASSERT_TRUE(eventually("return document.querySelector('#room-title').textContent === 'Projects'"));
  d.chord({k_key_ctrl, "2"});
  ASSERT_TRUE(eventually("return document.querySelector('#room-title').textContent === 'Team'"));
  EXPECT_TRUE(eventually("return document.activeElement === document.querySelector('[data-testid=dismiss-button]')"))
      << keyboard_at();
}

// Word spaces are wide enough to read, every glyph agents draw has a face in the interface and in
// the terminal, and the first frame is drawn once its faces are in.
TEST_F(Interface, TextIsLegibleEveryGlyphHasAFaceAndTheFirstFrameIsSettled) {
  ASSERT_TRUE(eventually("return !!document.querySelector('.room-hint') && document.fonts.status === 'loaded'"));
  const Json space =
      run("const at = document.querySelector('.room-hint');"
          "const w = (t) => { const s = document.createElement('span'); s.style.whiteSpace = 'pre'; s.textContent = t;"
          "  at.appendChild(s); const r = s.getBoundingClientRect().width; s.remove(); return r; };"
          "return (w('n n') - w('nn')) / w('n')");
  EXPECT_GE(space.get<double>(), 0.4) << "a word space is " << space << " of an n";

  // The first frame: nothing was painted before the faces it shows were in.
  ASSERT_TRUE(eventually("return performance.getEntriesByName('first-contentful-paint').length > 0"));
  const Json first =
      run("const mark = performance.getEntriesByName('morvik-first-frame')[0];"
          "const paint = performance.getEntriesByName('first-contentful-paint')[0];"
          "return { before: !!mark && !!paint && Math.floor(mark.startTime) <= paint.startTime,"
          "  mark: mark && mark.startTime, paint: paint && paint.startTime, faces: mark ? mark.detail.faces : [],"
          "  now: [...document.fonts].map((f) => `${f.style} ${f.weight} ${f.family}: ${f.status}`) }");
  EXPECT_EQ(first["before"], true) << first.dump();
  for (const std::string face : {"normal 500 Plus Jakarta Sans", "normal 600 Plus Jakarta Sans",
                                 "normal 500 IBM Plex Mono", "italic 500 Newsreader"})
    EXPECT_NE(std::find(first["faces"].begin(), first["faces"].end(), face), first["faces"].end())
        << face << " was not in at the first frame: " << first.dump();
  // Every face the first frame draws its text in was in by then, so none of it is drawn again.
  const Json drawn = run(R"JS(
    const faces = new Set();
    for (const e of document.querySelectorAll('.shell *')) {
      if (e.getClientRects().length === 0) continue;
      if (![...e.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim() !== '')) continue;
      const s = getComputedStyle(e);
      faces.add(`${s.fontStyle} ${s.fontWeight} ${s.fontFamily.split(',')[0].replace(/["']/g, '').trim()}`);
    }
    return [...faces];
  )JS");
  for (const Json& face : drawn)
    EXPECT_NE(std::find(first["faces"].begin(), first["faces"].end(), face), first["faces"].end())
        << face << " is drawn in the first frame but was not in by then: " << first.dump();

  // Each glyph drawn in each face stack leaves ink of its own, unlike a character no face has.
  start_from_form("shell", repo_.path().string());
  const std::string stacks = R"JS(
    const stacks = {
      interface: getComputedStyle(document.body).fontFamily,
      mono: getComputedStyle(document.querySelector('.mono, .term-cwd')).fontFamily,
      terminal: getComputedStyle(document.querySelector('.xterm-rows')).fontFamily,
    };
    const drawn = ['⎿', '⏵', '⏸', '⏺', '─', '╭', '│', '✓', '日', '語', '🙂'];
  )JS";
  // The faces that hold these glyphs are in before they are drawn, as they are for the person by the
  // time a session has started.
  driver_->execute_async(stacks + R"JS(
    const done = arguments[arguments.length - 1];
    Promise.allSettled(Object.values(stacks).map((f) => document.fonts.load(`16px ${f}`, drawn.join(''))))
      .then(() => done(true));
  )JS");
  const Json glyphs = run(stacks + R"JS(
    const canvas = document.createElement('canvas');
    canvas.width = 64; canvas.height = 32;
    const ctx = canvas.getContext('2d', { willReadFrequently: true });
    const ink = (family, ch) => {
      ctx.fillStyle = '#000'; ctx.fillRect(0, 0, 64, 32);
      ctx.fillStyle = '#fff'; ctx.font = `16px ${family}`; ctx.textBaseline = 'middle';
      ctx.fillText(ch, 4, 16);
      const px = ctx.getImageData(0, 0, 64, 32).data;
      let left = 64, right = -1;
      for (let y = 0; y < 32; y++) for (let x = 0; x < 64; x++)
        if (px[(y * 64 + x) * 4] + px[(y * 64 + x) * 4 + 1] + px[(y * 64 + x) * 4 + 2] > 96) {
          left = Math.min(left, x); right = Math.max(right, x);
        }
      return { ink: right >= left, advance: ctx.measureText(ch).width, picture: Array.from(px).join() };
    };
    const missing = {};
    for (const [name, family] of Object.entries(stacks)) {
      const none = ink(family, '\u0378');
      for (const ch of drawn) {
        const got = ink(family, ch);
        if (!got.ink || got.advance < 4 || got.picture === none.picture) (missing[name] ??= []).push(ch);
      }
    }
    return missing;
  )JS");
  EXPECT_EQ(glyphs, Json::object()) << "glyphs with no face: " << glyphs.dump();
}

// Adding a repository by keyboard: Enter adds what the field names, Escape closes the panel; the
// new repository is then offered as the place of an agent.
TEST_F(Interface, AddingARepositoryByKeyboardAndStartingAnAgentThere) {
  auto& d = *driver_;
  ASSERT_TRUE(eventually("return !!document.querySelector('[data-testid=projects-room][aria-busy=false]')"));
  ASSERT_EQ(invoke("project_create", {{"name", "Shop"}})[0], "ok");
  ASSERT_TRUE(eventually("return !!document.querySelector('[data-project=Shop]')"));
  const std::string open_panel =
      "[...document.querySelectorAll('[data-project=Shop] button')]"
      ".find((b) => b.textContent.startsWith('Add from a path')).click()";

  run(open_panel);
  ASSERT_TRUE(eventually("return document.activeElement === document.querySelector('[data-testid=source-input]')"));
  d.type("abc");
  d.type(k_key_escape);
  EXPECT_TRUE(eventually("return !document.querySelector('[data-testid=add-repository]')"));

  run(open_panel);
  ASSERT_TRUE(eventually("return document.activeElement === document.querySelector('[data-testid=source-input]')"));
  d.type(repo_.path().string());
  ASSERT_TRUE(eventually("return !document.querySelector('[data-testid=source-add]').disabled"));
  d.type(k_key_enter);
  ASSERT_TRUE(eventually("return !!document.querySelector('[data-repository=' + CSS.escape(" +
                         Json(repo_.path().string()).dump() + ") + ']')"));
  EXPECT_TRUE(eventually("return !document.querySelector('[data-testid=add-repository]')"));

  ASSERT_TRUE(eventually("return !!document.querySelector('[data-testid=start-agent-here]')"));
  click("[data-testid=start-agent-here]");
  ASSERT_TRUE(eventually("return !!document.querySelector('[data-testid=start-repository]')"));
  EXPECT_TRUE(
      eventually("return document.querySelector('[data-testid=start-repository]').selectedOptions[0]"
                 ".textContent === " +
                 Json("Shop · " + repo_.path().filename().string()).dump()));
}

}  // namespace
}  // namespace morvik::testing
