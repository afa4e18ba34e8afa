// The rooms frame of the real window: a project's rooms come from the program's layout, moving
// between them is remembered, and a store that could not be read at start is named in a banner.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "tests/window_test_support.hpp"
#include "testsupport/connections_fixture.hpp"
#include "testsupport/desktop.hpp"
#include "testsupport/fake_agent.hpp"
#include "testsupport/ledger_fixture.hpp"
#include "testsupport/page.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::testing {
namespace {

using Json = nlohmann::json;

TEST(RoomsWindow, ShowsTheRoomsOfAProjectAndABannerForADamagedStore) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  Xvfb xvfb;
  TempDir runtime, home;
  const auto data = home / "com.morvik.ide";
  write_file(data / "projects.json", R"({"projects":[{"name":"Atlas","repositories":[]}]})");
  write_file(data / "layout.json", "{");
  const auto env = window_test_env(xvfb, runtime.path(), home.path());
  WebDriver d(env, build_dir() / "e2e-rooms-webdriver.log");
  d.start_session(build_dir() / "ide" / "morvik-ide");

  ASSERT_TRUE(d.wait_until("return !!document.querySelector('[data-testid=store-problems]')"));
  const auto banner =
      nlohmann::json::parse(d.execute("return document.querySelector('[data-testid=store-problems]').textContent"))
          .get<std::string>();
  EXPECT_EQ(banner,
            "The room layout could not be read (EOF while parsing an object at line 1 column 1), so the rooms "
            "open as new; the old file is kept as " +
                (data / "layout.json.unreadable").string() + ".");

  ASSERT_TRUE(d.wait_until("return document.querySelectorAll('[data-project-room]').length === 9"));
  EXPECT_EQ(d.execute("return document.querySelector('[data-project-room][aria-selected=true]').dataset.projectRoom"),
            "\"talk\"");
  d.execute("document.querySelector('[data-project-room=code]').click()");
  ASSERT_TRUE(d.wait_until(
      "return document.querySelector('[data-project-room=code]').getAttribute('aria-selected') === 'true'"));
  const auto file = data / "layout.json";
  const auto deadline = std::chrono::steady_clock::now() + k_window_patience;
  nlohmann::ordered_json stored;
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::filesystem::exists(file)) {
      stored = nlohmann::ordered_json::parse(read_file(file), nullptr, false);
      if (!stored.is_discarded() && stored["projects"]["Atlas"].value("lastRoom", "") == "code" &&
          stored["projects"]["Atlas"]["rooms"].contains("code"))
        break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(stored["projects"]["Atlas"]["lastRoom"], "code");
  EXPECT_TRUE(stored["projects"]["Atlas"]["rooms"]["code"].contains("visitedAt")) << stored.dump();
  EXPECT_EQ(read_file(data / "layout.json.unreadable"), "{");
}

// A room of a project is forgotten how it was left, by keyboard; and the window tells the program
// where the person is as they move (which agents read with person_focus): once for the room, once
// more for the file opened in it.
TEST(RoomsWindow, ARoomIsForgottenHowItWasLeftAndTheWindowTellsWhereThePersonIs) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  isolate_git();
  Xvfb xvfb;
  TempDir runtime, home, work;
  const auto repo = std::filesystem::canonical(work.path()) / "shop";
  make_repository(repo);
  write_one_project(home.path(), "Shop", "shop", repo);
  WebDriver d(window_test_env(xvfb, runtime.path(), home.path()), build_dir() / "e2e-rooms-forget-webdriver.log");
  d.start_session(build_dir() / "ide" / "morvik-ide");
  Page page(d);
  ASSERT_TRUE(
      page.eventually("return !!window.__MORVIK__ && document.querySelectorAll('[data-project-room]').length"
                      " === 9"));
  const auto told = [&] {
    return nlohmann::json::parse(
               d.execute_async("const done = arguments[arguments.length - 1];"
                               "const off = window.__MORVIK__.listen('morvik-probe-calls-counted', (m) => {"
                               " off(); done(m.payload); });"
                               "window.__MORVIK__.invoke('plugin:event|emit', { event: 'morvik-probe-calls',"
                               " payload: null });"))
        .value("focus_set", 0);
  };
  const auto press = [&](const std::string& selector) {
    ASSERT_TRUE(page.eventually("return !!document.querySelector(" + nlohmann::json(selector).dump() + ")"))
        << selector;
    page.run("document.querySelector(arguments[0]).focus()", {selector});
    d.type(k_key_enter);
  };
  press("[data-project-room=code]");
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=files-tree] [data-rel=\"README.md\"]')"));
  int before = 0;
  ASSERT_TRUE(poll_until([&] { return (before = told()) >= 1; })) << "the room was never told";
  press("[data-testid=files-tree] [data-rel=\"README.md\"]");
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=files-view]')"));
  EXPECT_TRUE(poll_until([&] { return told() > before; })) << "the file was never told";

  // A note for the Code room, kept as the field is left; then the room is forgotten.
  page.run("document.querySelector('[data-testid=room-note]').focus()");
  d.type("Check the cart first\uE004");
  const auto layout = home / "com.morvik.ide" / "layout.json";
  const auto code_room = [&] {
    const auto stored =
        nlohmann::json::parse(std::filesystem::exists(layout) ? read_file(layout) : "{}", nullptr, false);
    return stored.is_discarded() ? nlohmann::json()
                                 : stored["projects"]["Shop"]["rooms"].value("code", nlohmann::json());
  };
  ASSERT_TRUE(poll_until([&] { return code_room().value("note", "") == "Check the cart first"; })) << read_file(layout);
  press("[data-testid=room-forget]");
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=room-forgotten]')"));
  EXPECT_EQ(page.text_of("[data-testid=room-forgotten]"), "How Code was left is forgotten: it opens as new.");
  EXPECT_EQ(page.run("return document.querySelector('[data-testid=room-note]').value"), "");
  ASSERT_TRUE(poll_until([&] { return code_room().is_null(); })) << read_file(layout);
  EXPECT_EQ(nlohmann::json::parse(read_file(layout))["projects"]["Shop"]["lastRoom"], "code");
}

// The rooms the first frame does not show come with code of their own, which the page loads once
// the first frame is up. Opened by its key at once after start, before that, every room opens all
// the same and shows its own view, never a blank or a sentence that its code could not be loaded.
TEST(RoomsWindow, EveryRoomOpenedByItsKeyAtOnceAfterStartShowsItsOwnView) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  Xvfb xvfb;
  TempDir runtime, home;
  WebDriver d(window_test_env(xvfb, runtime.path(), home.path()), build_dir() / "e2e-rooms-keys-webdriver.log");
  d.start_session(build_dir() / "ide" / "morvik-ide");
  ASSERT_TRUE(d.wait_until("return !!document.querySelector('.rail [data-room]')"));
  const auto rooms = nlohmann::json::parse(
      d.execute("return [...document.querySelectorAll('.rail [data-room]')].map((b) => [b.dataset.room,"
                " b.querySelector('.rail-name').firstChild.textContent])"));
  ASSERT_EQ(rooms.size(), 10u) << rooms.dump();
  // Backwards, so that the room shown at start comes last: every other one opens first.
  for (std::size_t i = rooms.size(); i-- > 0;) {
    const std::string id = rooms[i][0];
    d.chord({k_key_ctrl, std::to_string((i + 1) % 10)});
    // The room's own view: the Team room's, or an element in the room's body.
    const std::string view = id == "team" ? "[data-testid=team-room]" : ".room-body > *";
    EXPECT_TRUE(d.wait_until("return document.querySelector('#room-title')?.textContent === " + rooms[i][1].dump() +
                             " && !!document.querySelector(" + nlohmann::json(view).dump() + ")"))
        << id << " did not show its own view: " << d.execute("return document.querySelector('.stage').innerText");
    EXPECT_EQ(d.execute("return document.querySelector('[data-testid=part-not-loaded]')?.textContent ?? null"), "null")
        << id;
  }
}

// Whether every control of what `arguments[0]` finds (and the rail's rooms) can be brought into
// view and is the one a click there reaches: { missed, looked }.
const std::string k_reach = R"JS(
      const missed = [];
      const rail = document.querySelector('.rail');
      if (rail.scrollHeight > rail.clientHeight + 1) missed.push('the rail scrolls');
      for (const b of rail.querySelectorAll('[data-room]')) {
        const r = b.getBoundingClientRect();
        if (r.bottom > window.innerHeight || r.top < 0) missed.push('rail:' + b.dataset.room);
      }
      const name = (e) => (e.dataset.testid || e.getAttribute('aria-label') || e.textContent.trim() ||
        e.placeholder || e.tagName).slice(0, 40);
      const within = arguments[0];
      const controls = [...document.querySelectorAll(['button', 'input', 'select', 'textarea'].map((t) => within + ' ' + t).join(', '))]
        .filter((e) => !e.disabled && e.type !== 'hidden' && e.getClientRects().length > 0
          && !e.closest('.xterm') && getComputedStyle(e).visibility !== 'hidden');
      for (const e of controls) {
        e.scrollIntoView({ block: 'center', inline: 'center' });
        const r = e.getBoundingClientRect();
        const x = Math.min(Math.max(r.left + Math.min(r.width / 2, 8), 0), window.innerWidth - 1);
        const y = Math.min(Math.max(r.top + r.height / 2, 0), window.innerHeight - 1);
        const at = document.elementFromPoint(x, y);
        const reached = !!at && (at === e || e.contains(at) || (at.tagName === 'LABEL' && at.contains(e))
          || (at.control === e));
        if (!reached || r.right > window.innerWidth + 1 || r.bottom > window.innerHeight + 1)
          missed.push(name(e) + ' under ' + (at ? at.tagName + '.' + at.className : 'nothing'));
      }
      return { missed, looked: controls.map(name) };
    )JS";

// At 1100×700 the rail shows every room without scrolling, and every control each room shows can be
// brought into view and is the one a click there reaches, not hidden under another part or cut off
// where nothing scrolls; with a session running, its Stop among them, and with the parts a room
// opens on request (the memory table, who may use a connection, what opens in the session's pane)
// open, the session's Stop still in view beside each.
TEST(RoomsWindow, AtTheSmallWindowEveryControlOfEveryRoomIsInReach) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  Xvfb xvfb;
  TempDir runtime, home, repo;
  make_repository(repo.path());
  write_one_project(home.path(), "Shop", "shop", repo.path());
  write_file(home / "com.morvik.ide" / "connections" / connections_file("Shop", "shop"), board_for_agents("Shop"));
  FakeAgents agents;
  // A card whose change drops a clause, with a drafted answer, and a work item: the controls that
  // settle them are looked at too.
  nlohmann::json card = capture_card(repo.path(), "q1", "Prices show in euros only.");
  card["capture"]["capture"]["supersedes"] = "D-001";
  card["capture"]["dropped"] = {{{"clause", "Prices round up."}}};
  card["draft"] = {{"text", "Keep it."}, {"session", "s1"}, {"at", 1}};
  write_file(home / "com.morvik.ide" / "inbox.jsonl", card.dump() + "\n");
  // A page to preview, and to open as a page in the Code room.
  write_file(repo / "index.html", "<!doctype html><title>Shop</title><p>Shop</p>");
  auto env = window_test_env(xvfb, runtime.path(), home.path());
  env["PATH"] = agents.path_value();
  WebDriver d(env, build_dir() / "e2e-rooms-small-webdriver.log");
  d.start_session(build_dir() / "ide" / "morvik-ide");
  d.set_window_size(1100, 700);
  ASSERT_TRUE(d.wait_until("return !!window.__MORVIK__"));
  ASSERT_EQ(nlohmann::json::parse(d.invoke_from_page(
                "board_add", R"({"seat":{"level":"main"},"title":"Ship the cart","work":{"kind":"ideRelease"}})"))[0],
            "ok");
  ASSERT_TRUE(d.wait_until("return window.innerHeight <= 700 && !!document.querySelector('.rail [data-room]')"));
  Page page(d);
  ASSERT_TRUE(start_agent_from_team_room(page, agents));
  // The Preview room shows a running preview with its address line and pointing.
  ASSERT_EQ(nlohmann::json::parse(
                d.invoke_from_page("preview_start", nlohmann::json{{"repository", repo.path().string()}}.dump()))[0],
            "ok");
  ASSERT_TRUE(poll_until([&] {
    const auto listed = nlohmann::json::parse(d.invoke_from_page("previews_list", "{}"));
    return listed[0] == "ok" && listed[1].size() == 1 && listed[1][0]["state"] == "ready";
  }));

  const auto rooms =
      nlohmann::json::parse(d.execute("return [...document.querySelectorAll('.rail [data-room]')]"
                                      ".map((b) => b.dataset.room)"));
  ASSERT_GE(rooms.size(), 9u) << rooms.dump();
  // What a room opens on request, opened before its controls are looked at.
  const std::map<std::string, std::string> opened = {
      {"machine", "document.querySelector('[data-testid=memory-table]').open = true"},
      {"settings", "document.querySelector('[data-connector=board] [data-action=helpers]').click()"},
  };
  nlohmann::json out_of_reach = nlohmann::json::object();
  nlohmann::json team_controls;
  std::set<std::string> all_looked;
  int looked_at = 0;
  for (const auto& room : rooms) {
    d.execute("document.querySelector('.rail [data-room=' + arguments[0] + ']').click()",
              nlohmann::json::array({room}).dump());
    ASSERT_TRUE(
        d.wait_until("return document.querySelector('.rail [aria-current=page]')?.dataset.room === " + room.dump()));
    // What the room reads when it opens is in before its controls are looked at.
    d.execute_async("const done = arguments[0]; setTimeout(() => requestAnimationFrame(() => done(1)), 700)");
    if (const auto open = opened.find(room.get<std::string>()); open != opened.end()) {
      d.execute(open->second);
      d.execute_async("const done = arguments[0]; setTimeout(() => requestAnimationFrame(() => done(1)), 700)");
    }
    const auto answer = nlohmann::json::parse(d.execute(k_reach, nlohmann::json::array({".stage"}).dump()));
    looked_at += static_cast<int>(answer["looked"].size());
    if (room == "team") team_controls = answer["looked"];
    for (const auto& control : answer["looked"]) all_looked.insert(control.get<std::string>());
    if (!answer["missed"].empty()) out_of_reach[room.get<std::string>()] = answer["missed"];
  }
  EXPECT_EQ(out_of_reach, nlohmann::json::object()) << out_of_reach.dump(1);
  EXPECT_GE(looked_at, 30) << "too few controls were looked at for the rooms to have been there";
  EXPECT_NE(std::ranges::find(team_controls, nlohmann::json("stop-button")), team_controls.end()) << team_controls;
  for (const char* control : {"memory-table-copy", "connector-helpers-where"})
    EXPECT_TRUE(all_looked.contains(control)) << control << " was not there to be looked at";

  // What `arguments[0]` finds that cannot be brought into view and reached there.
  const std::string out_of_view = R"JS(
      return [...document.querySelectorAll(arguments[0])]
        .filter((e) => { e.scrollIntoView({ block: 'center' }); const r = e.getBoundingClientRect();
          const at = document.elementFromPoint(r.left + Math.min(r.width / 2, 8), r.top + r.height / 2);
          return !(at === e || e.contains(at) || at?.control === e) || r.bottom > window.innerHeight
            || r.right > window.innerWidth; })
        .map((e) => e.dataset.testid || e.textContent);
    )JS";

  // The Team room with what opens in the session's pane, one after another and all open together,
  // then every session at a glance in place of the pane: their controls in reach, and with each the
  // session's Stop in view where it is, without scrolling to it.
  d.execute("document.querySelector('.rail [data-room=team]').click()");
  nlohmann::json team_out_of_reach = nlohmann::json::object();
  for (const char* opener : {"account-button", "thread-button", "queue-toggle", "review-button", "start-unfold"}) {
    const std::string selector = "[data-testid=" + std::string(opener) + "]";
    ASSERT_TRUE(d.wait_until("return !!document.querySelector('" + selector + "')")) << opener;
    d.execute("document.querySelector(arguments[0]).click()", nlohmann::json::array({selector}).dump());
    d.execute_async("const done = arguments[0]; setTimeout(() => requestAnimationFrame(() => done(1)), 700)");
    auto missed = nlohmann::json::parse(d.execute(k_reach, R"(["[data-testid=team-room]"])"))["missed"];
    const bool stop_in_view = nlohmann::json::parse(d.execute(R"JS(
        const stop = document.querySelector('[data-testid=stop-button]');
        const r = stop.getBoundingClientRect();
        return r.top >= 0 && r.bottom <= window.innerHeight && r.right <= window.innerWidth
          && document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2) === stop;
      )JS")) == true;
    if (!stop_in_view) missed.push_back("stop-button out of view");
    if (!missed.empty()) team_out_of_reach[opener] = missed;
  }
  d.execute("document.querySelector('[data-testid=glance-button]').click()");
  ASSERT_TRUE(d.wait_until("return !!document.querySelector('[data-testid=glance-card]')"));
  EXPECT_EQ(nlohmann::json::parse(d.execute(out_of_view, R"(["[data-testid=glance] button"])")),
            nlohmann::json::array());
  EXPECT_EQ(team_out_of_reach, nlohmann::json::object()) << team_out_of_reach.dump(1);

  // Opened in Projects, the project's Land sheet and the repository's worktrees are in reach too.
  d.execute("document.querySelector('.rail [data-room=projects]').click()");
  ASSERT_TRUE(d.wait_until("return !!document.querySelector('[data-testid=project-land]')"));
  d.execute(
      "document.querySelector('[data-testid=project-land]').click();"
      "document.querySelector('[data-testid=repository-worktrees]').click()");
  ASSERT_TRUE(
      d.wait_until("return !!document.querySelector('[data-testid=land-close]')"
                   " && !!document.querySelector('[data-testid=worktrees] li')"));
  EXPECT_EQ(nlohmann::json::parse(
                d.execute(out_of_view, R"(["[data-testid=land-sheet] button, [data-testid=worktrees] button"])")),
            nlohmann::json::array());
  d.execute("document.querySelector('[data-testid=land-close]').click()");

  // Pointing in the preview: its keys and "stop pointing".
  d.execute("document.querySelector('.rail [data-room=preview]').click()");
  ASSERT_TRUE(d.wait_until("return !!document.querySelector('[data-testid=preview-address]')"));
  d.execute("document.querySelector('[data-testid=preview-pick]').click()");
  ASSERT_TRUE(d.wait_until("return document.activeElement?.dataset?.testid === 'pointing-keys'"));
  EXPECT_EQ(
      nlohmann::json::parse(d.execute(out_of_view, R"(["[data-testid=pointing-keys], [data-testid=pointing-stop]"])")),
      nlohmann::json::array());
  d.execute("document.querySelector('[data-testid=pointing-stop]').click()");

  // A page's file in the Code room: opened as a page, and asked why it is so.
  d.execute("document.querySelector('.rail [data-room=projects]').click()");
  ASSERT_TRUE(d.wait_until("return !!document.querySelector('[data-project-room=code]')"));
  d.execute("document.querySelector('[data-project-room=code]').click()");
  ASSERT_TRUE(d.wait_until("return !!document.querySelector('[data-testid=files-tree] [data-rel=\"index.html\"]')"));
  d.execute("document.querySelector('[data-testid=files-tree] [data-rel=\"index.html\"]').click()");
  ASSERT_TRUE(d.wait_until("return !!document.querySelector('[data-testid=files-page-open]')"));
  d.execute("document.querySelector('[data-testid=files-page-open]').click()");
  ASSERT_TRUE(d.wait_until("return !!document.querySelector('[data-testid=files-page]')"));
  EXPECT_EQ(nlohmann::json::parse(
                d.execute(out_of_view, R"(["[data-testid=files-view] button, [data-testid=files-view] input"])")),
            nlohmann::json::array());

  // A project's own rooms, a shell of one's own open in the Terminal room with its Stop.
  nlohmann::json project_out_of_reach = nlohmann::json::object();
  for (const std::string room : {"talk", "terminal", "frame"}) {
    d.execute("document.querySelector('[data-project-room=" + room + "]').click()");
    ASSERT_TRUE(d.wait_until("return !!document.querySelector('[data-project-room-body=" + room + "] > *')")) << room;
    if (room == "terminal") {
      ASSERT_TRUE(d.wait_until("return !!document.querySelector('[data-testid=terminal-open]')"));
      d.execute("document.querySelector('[data-testid=terminal-open]').click()");
      ASSERT_TRUE(d.wait_until("return !!document.querySelector('[data-testid=shell-stop]')"));
    }
    d.execute_async("const done = arguments[0]; setTimeout(() => requestAnimationFrame(() => done(1)), 700)");
    const auto answer =
        nlohmann::json::parse(d.execute(k_reach, nlohmann::json::array({"[data-project-room-body]"}).dump()));
    if (!answer["missed"].empty()) project_out_of_reach[room] = answer["missed"];
    EXPECT_GE(answer["looked"].size(), 2u) << room;
  }
  EXPECT_EQ(project_out_of_reach, nlohmann::json::object()) << project_out_of_reach.dump(1);
}

// The rail's counts are read with the rooms' marks before the first frame, and the rooms behind
// them show the same reading: one reading of the inbox, of the extensions and of their updates for
// the rail's marks, its counts and the rooms opened after.
TEST(RoomsWindow, TheRailsCountsAndTheirRoomsShareOneReadingOfEachList) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  Xvfb xvfb;
  TempDir runtime, home;
  write_file(home / "com.morvik.ide" / "inbox.jsonl",
             R"({"id":"q8","kind":"question","fromSession":"","fromLabel":"","about":"",)"
             R"("question":"Which colour?","askedAt":1700000001})"
             "\n");
  WebDriver d(window_test_env(xvfb, runtime.path(), home.path()), build_dir() / "e2e-rooms-counts-webdriver.log");
  d.start_session(build_dir() / "ide" / "morvik-ide");
  ASSERT_TRUE(d.wait_until("return document.querySelector('.rail [data-testid=inbox-count]')?.textContent === '1'"));
  d.chord({k_key_ctrl, "3"});
  ASSERT_TRUE(d.wait_until("return !!document.querySelector('[data-testid=inbox-card][data-card=q8]')"));
  d.chord({k_key_ctrl, "0"});
  ASSERT_TRUE(d.wait_until("return document.querySelector('#room-title')?.textContent === 'Extensions'"));
  // Once the window has gone quiet (the later parts in, the rooms' own readings made).
  d.execute_async("const done = arguments[0]; setTimeout(() => requestAnimationFrame(() => done(1)), 2500)");
  const auto calls = nlohmann::json::parse(d.execute_async(
      "const done = arguments[arguments.length - 1];"
      "const off = window.__MORVIK__.listen('morvik-probe-calls-counted', (m) => { off(); done(m.payload); });"
      "window.__MORVIK__.invoke('plugin:event|emit', { event: 'morvik-probe-calls', payload: null });"));
  for (const char* name : {"inbox_list", "extensions_list", "store_updates"})
    EXPECT_EQ(calls.value(name, 0), 1) << name << ": " << calls.dump();
}

// The check for a newer version made when the program opens waits for the first frame; Settings
// opened by its key at once after start still shows what that check met.
TEST(RoomsWindow, SettingsOpenedAtOnceAfterStartShowsWhatTheCheckOnOpenMet) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  Xvfb xvfb;
  TempDir runtime, home;
  WebDriver d(window_test_env(xvfb, runtime.path(), home.path()), build_dir() / "e2e-rooms-check-webdriver.log");
  d.start_session(build_dir() / "ide" / "morvik-ide");
  ASSERT_TRUE(d.wait_until("return !!document.querySelector('.rail [data-room]')"));
  d.chord({k_key_ctrl, "9"});
  // The build's endpoint cannot be reached from a test machine: the card says so.
  EXPECT_TRUE(
      d.wait_until("const e = document.querySelector('[data-testid=updates-checked]');"
                   "return !!e && e.textContent.startsWith('Morvik could not reach the update service: ')"))
      << d.execute("return document.querySelector('.stage').innerText");
}

// Words read whole, at the small window and a large one: a project's card tells its latest act done
// by hand as one sentence; the Design room's states stand apart from the link beside them and its
// add links start where their entries do; no field of any room cuts its own placeholder short (the
// pack's folder in Extensions, a recipe's name in Settings); the Step-away sheet never leaves
// "Not yet" on a line of its own.
TEST(RoomsWindow, WordsReadWholeAtBothSizes) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  isolate_git();
  Xvfb xvfb;
  TempDir runtime, home, repo;
  make_repository(repo.path());
  write_file(home / "com.morvik.ide" / "person.json", R"({"name": "Ada", "standing": ""})");
  WebDriver d(window_test_env(xvfb, runtime.path(), home.path()), build_dir() / "e2e-rooms-words-webdriver.log");
  d.start_session(build_dir() / "ide" / "morvik-ide");
  Page page(d);
  ASSERT_TRUE(page.eventually("return !!window.__MORVIK__ && !!document.querySelector('.rail [data-room]')"));
  // Acts done by hand: the project's repository added (after it, Settings offers to keep these
  // steps as a recipe, by a name), and a project only made.
  ASSERT_EQ(page.invoke("project_create", {{"name", "Shop"}})[0], "ok");
  ASSERT_EQ(page.invoke("repository_add", {{"project", "Shop"}, {"path", repo.path().string()}})[0], "ok");
  ASSERT_EQ(page.invoke("project_create", {{"name", "Lab"}})[0], "ok");
  const std::string folder = repo.path().filename().string();
  const auto settle = [&] {
    d.execute_async("const done = arguments[0]; setTimeout(() => requestAnimationFrame(() => done(1)), 700)");
  };
  // Each field shown whose placeholder is wider than the room it has for words.
  const std::string cut = R"JS(
      return [...document.querySelectorAll('.stage input[placeholder], .stage textarea[placeholder]')]
        .filter((i) => i.getClientRects().length > 0 && i.value === '')
        .filter((i) => {
          const s = getComputedStyle(i);
          const measure = document.createElement('canvas').getContext('2d');
          measure.font = s.font;
          const room = i.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight);
          return measure.measureText(i.placeholder.split('\n')[0]).width > room + 1;
        })
        .map((i) => i.dataset.testid || i.placeholder);
    )JS";

  for (const auto& [width, height] : {std::pair{1100, 700}, std::pair{1600, 1000}}) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    d.set_window_size(width, height);
    ASSERT_TRUE(page.eventually("return window.innerWidth <= " + std::to_string(width)));

    page.run("document.querySelector('.rail [data-room=projects]').click()");
    ASSERT_TRUE(page.eventually("return document.querySelectorAll('.project-last').length === 2"));
    EXPECT_EQ(page.text_of("[data-project=Shop] .project-last")
                  .rfind("Ada added " + folder + " in Shop, by hand. \u00b7 ", 0),
              0u)
        << page.text_of("[data-project=Shop] .project-last");
    EXPECT_EQ(
        page.text_of("[data-project=Lab] .project-last").rfind("Ada created the project Lab, by hand. \u00b7 ", 0), 0u)
        << page.text_of("[data-project=Lab] .project-last");

    ASSERT_TRUE(page.click("[data-project-room=design]"));
    ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=plan] [data-collection] .link')"));
    EXPECT_EQ(page.run(R"JS(
        const apart = [...document.querySelectorAll('[data-testid=plan] [data-document]')].filter((li) => {
          const state = li.querySelector('.plan-state'), link = li.querySelector('.link');
          return !!link && link.getBoundingClientRect().left - state.getBoundingClientRect().right < 4;
        }).map((li) => li.dataset.document);
        const astray = [...document.querySelectorAll('[data-testid=plan] .plan-collection')].filter((c) => {
          const link = c.querySelector(':scope > .link');
          if (!link) return false;
          const words = document.createRange();
          words.selectNodeContents(link);
          return Math.abs(words.getBoundingClientRect().left - c.getBoundingClientRect().left) > 12;
        }).map((c) => c.closest('[data-collection]').dataset.collection);
        return { apart, astray };
      )JS"),
              Json({{"apart", Json::array()}, {"astray", Json::array()}}))
        << size;

    Json cut_short = Json::object();
    for (const char* room :
         {"projects", "team", "inbox", "board", "landing", "preview", "look", "machine", "settings", "extensions"}) {
      page.run("document.querySelector('.rail [data-room=' + arguments[0] + ']').click()", Json::array({room}));
      settle();
      if (const Json fields = page.run(cut); !fields.empty()) cut_short[room] = fields;
    }
    EXPECT_EQ(cut_short, Json::object()) << size;

    page.run("document.querySelector('.rail [data-room=projects]').click()");
    ASSERT_TRUE(page.eventually("return document.querySelector('#room-title')?.textContent === 'Projects'"));
    // (Once the room is in: a room's change closes the sheet of the one before, a frame or so later.)
    settle();
    ASSERT_TRUE(page.click("[data-testid=away-step]"));
    ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=away-not-yet]')"))
        << size << ": " << page.text_of(".away-bar");
    EXPECT_EQ(page.run("const top = (t) => document.querySelector(`[data-testid=${t}]`).getBoundingClientRect().top;"
                       "return top('away-not-yet') === top('away-off')"),
              true)
        << size;
    ASSERT_TRUE(page.click("[data-testid=away-not-yet]"));
    ASSERT_TRUE(page.eventually("return !document.querySelector('[data-testid=away-sheet]')"));
  }
}

}  // namespace
}  // namespace morvik::testing
