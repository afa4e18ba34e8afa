// A walk of every room of the real window at the large size and the small one, each room opened
// by its key as a person does (the rail's rooms by Ctrl and their digit, a project's rooms by their
// tab): in each, no text or control is cut by the window or by the part that holds it, no box that
// scrolls is smaller than its own first line, and the keyboard is on something. Each room at the
// small size is kept as the X server shows it (the preview's page is a view of its own, which
// WebDriver's screenshots never show).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/window_test_support.hpp"
#include "tests/x_screen.hpp"
#include "testsupport/connections_fixture.hpp"
#include "testsupport/desktop.hpp"
#include "testsupport/fake_agent.hpp"
#include "testsupport/page.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::testing {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// What is cut in the room on screen, one line a fault: a text or control cut by the window or by the
// nearest part around it that cuts what it holds (a part that scrolls that way is left to scroll it
// into view, and is itself looked at).
constexpr std::string_view k_faults = R"JS(
  const faults = [];
  const name = (e) => {
    const said = e.dataset?.testid || e.getAttribute('aria-label') || e.getAttribute('placeholder') ||
      (e.textContent || '').trim().replace(/\s+/g, ' ').slice(0, 40);
    const kind = typeof e.className === 'string' && e.className.trim() ? '.' + e.className.trim().split(/\s+/)[0] : '';
    return e.tagName.toLowerCase() + kind + (said ? ' "' + said + '"' : '');
  };
  // The terminal's rows and the pictures are drawn by their own rules; what is hidden is not looked at.
  const apart = (e) => !!e.closest('.xterm, svg, option, [aria-hidden=true]');
  const shown = (e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility === 'visible';
  const scrolls = (o) => o === 'auto' || o === 'scroll';
  const ownText = (e) => [...e.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim() !== '');
  const controls = 'button, input:not([type=hidden]), select, textarea, summary, a[href], [tabindex]:not([tabindex="-1"])';
  const inner = (e) => {
    const r = e.getBoundingClientRect();
    const left = r.left + e.clientLeft, top = r.top + e.clientTop;
    return { left, top, right: left + e.clientWidth, bottom: top + e.clientHeight };
  };
  const window_ = { left: 0, top: 0, right: innerWidth, bottom: innerHeight };
  const all = [...document.querySelectorAll('body *')].filter((e) => !apart(e) && shown(e));
  const scrollers = all.filter((e) => { const s = getComputedStyle(e); return scrolls(s.overflowX) || scrolls(s.overflowY); });
  for (const e of all.filter((e) => e.matches(controls) || ownText(e) || scrollers.includes(e))) {
    const r = e.getBoundingClientRect();
    if (r.width < 1 || r.height < 1) continue;
    for (const [lo, hi, overflow] of [['left', 'right', 'overflowX'], ['top', 'bottom', 'overflowY']]) {
      let cut = null;
      for (let at = e; at; ) {
        if (getComputedStyle(at).position === 'fixed') {
          if (r[lo] < window_[lo] - 1 || r[hi] > window_[hi] + 1) cut = 'the window';
          break;
        }
        at = at.parentElement;
        if (!at) break;
        const o = getComputedStyle(at)[overflow];
        if (o === 'visible') continue;
        if (scrolls(o)) break;
        const b = at === document.documentElement ? window_ : inner(at);
        if (r[lo] < b[lo] - 1 || r[hi] > b[hi] + 1) { cut = at === document.documentElement ? 'the window' : name(at); break; }
      }
      if (cut) faults.push(name(e) + ' is cut ' + (lo === 'left' ? 'across' : 'along') + ' by ' + cut);
    }
  }
  return faults;
)JS";

// What the keyboard is on, or "the page's body".
constexpr std::string_view k_keyboard_on = R"JS(
  const e = document.activeElement;
  if (!e || e === document.body) return 'the page\'s body';
  return e.tagName.toLowerCase() + ' ' + (e.dataset.testid || e.getAttribute('aria-label') || e.textContent.trim().slice(0, 30));
)JS";

class RoomWalk {
 public:
  RoomWalk() {
    isolate_git();
    make_repository(repo_.path());
    write_file(repo_ / "index.html", "<!doctype html><title>Shop</title><p>Shop</p>");
    sh_ok("git add -A && git commit -q -m page", repo_.path());
    write_one_project(home_.path(), "Shop", "shop", repo_.path());
    write_file(home_ / "com.morvik.ide" / "person.json", R"({"name": "Ada", "standing": ""})");
    write_file(home_ / "com.morvik.ide" / "connections" / connections_file("Shop", "shop"), board_for_agents("Shop"));
    const Json card = {{"id", "q1"},        {"kind", "question"},
                       {"fromSession", ""}, {"fromLabel", "Helper"},
                       {"about", "shop"},   {"question", "May I go on?"},
                       {"askedAt", 1},      {"options", {{{"id", "1"}, {"label", "Yes"}}}}};
    write_file(home_ / "com.morvik.ide" / "inbox.jsonl", card.dump() + "\n");
    auto env = window_test_env(xvfb_, runtime_.path(), home_.path());
    env["PATH"] = agents_.path_value();
    env["HOME"] = (home_ / "person").string();
    env["SHELL"] = "/bin/bash";
    std::filesystem::create_directories(home_ / "person");
    driver_.emplace(env, build_dir() / "e2e-room-walk-webdriver.log");
    driver_->start_session(build_dir() / "ide" / "morvik-ide");
    page_.emplace(*driver_);
    screen_.emplace(xvfb_.display());
  }

  // A helper at work in the Team room, a work item on the board and the application running in
  // Preview: each room shows what it holds, not only its empty state.
  ::testing::AssertionResult fill() {
    Page& page = *page_;
    if (!page.eventually("return !!window.__MORVIK__ && !!document.querySelector('.rail [data-room]')"))
      return ::testing::AssertionFailure() << "the window never came";
    if (const Json added = page.invoke(
            "board_add",
            {{"seat", {{"level", "main"}}}, {"title", "Ship the cart"}, {"work", {{"kind", "ideRelease"}}}});
        added[0] != "ok")
      return ::testing::AssertionFailure() << "board_add: " << added.dump();
    if (auto started = start_agent_from_team_room(page, agents_); !started) return started;
    if (const Json shown = page.invoke("preview_start", {{"repository", repo_.path().string()}}); shown[0] != "ok")
      return ::testing::AssertionFailure() << "preview_start: " << shown.dump();
    if (!poll_until([&] {
          const Json listed = page.invoke("previews_list", Json::object());
          return listed[0] == "ok" && listed[1].size() == 1 && listed[1][0]["state"] == "ready";
        }))
      return ::testing::AssertionFailure() << "the preview never came to be ready";
    return ::testing::AssertionSuccess();
  }

  // Walks every room at `width`×`height` and gives its faults by room; keeps each room's picture
  // when `pictures`.
  Json walk(int width, int height, bool pictures) {
    Page& page = *page_;
    driver_->set_window_size(width, height);
    EXPECT_TRUE(page.eventually("return window.innerWidth <= " + std::to_string(width) +
                                " && window.innerHeight <= " + std::to_string(height)));
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    Json faults = Json::object();
    const Json rooms =
        page.run("return [...document.querySelectorAll('.rail [data-room]')].map((b) => b.dataset.room)");
    EXPECT_EQ(rooms.size(), 10u) << rooms.dump();
    for (std::size_t i = 0; i < rooms.size(); ++i) {
      const std::string room = rooms[i].get<std::string>();
      driver_->chord({k_key_ctrl, std::to_string((i + 1) % 10)});
      if (!page.eventually("return document.querySelector('.rail [aria-current=page]')?.dataset.room === " +
                           Json(room).dump()))
        faults[room].push_back("never opened by its key");
      else
        look(room, size, pictures, faults);
      if (room != "projects") continue;
      const Json inside =
          page.run("return [...document.querySelectorAll('[data-project-room]')].map((b) => b.dataset.projectRoom)");
      for (const Json& tab : inside) {
        const std::string name = "projects-" + tab.get<std::string>();
        if (!page.press("[data-project-room=" + tab.get<std::string>() + "]") ||
            !page.eventually("return !!document.querySelector('[data-project-room-body=" + tab.get<std::string>() +
                             "] > *')"))
          faults[name].push_back("never opened from its tab");
        else
          look(name, size, pictures, faults);
      }
    }
    return faults;
  }

 private:
  // The room on screen, once it has settled: where the keyboard is, and what is cut or squeezed.
  void look(const std::string& room, const std::string& size, bool pictures, Json& faults) {
    Page& page = *page_;
    if (!page.eventually("return document.activeElement && document.activeElement !== document.body", 15s))
      faults[room].push_back("the keyboard is on " + page.run(std::string(k_keyboard_on)).get<std::string>());
    settle();
    Json seen = Json::array();
    if (!poll_until(
            [&] {
              seen = page.run(std::string(k_faults));
              for (const Json& fault : boxes_under_their_first_line(page, "body")) seen.push_back(fault);
              return seen.empty();
            },
            5s))
      for (const Json& fault : seen) faults[room].push_back(fault);
    if (pictures) picture("room-walk-" + size + "-" + room);
  }

  // Keeps the window as the X server shows it among the build's artefacts, as `name`.png; a
  // project's room is scrolled into view first.
  void picture(const std::string& name) {
    if (name.find("-projects-") != std::string::npos) {
      page_->run("document.querySelector('[data-testid=project-rooms] .room-tabs').scrollIntoView({ block: 'start' })");
      settle();
    }
    const auto [x, y] = screen_->window_origin();
    const Json size = page_->run("return [window.outerWidth, window.outerHeight]");
    std::filesystem::create_directories(build_dir() / "artefacts");
    write_file(build_dir() / "artefacts" / (name + ".png"),
               screen_->png(ScreenBox{x, y, size[0].get<int>(), size[1].get<int>()}));
  }

  // Waits until the room has stopped changing: what it reads when it opens is in, and drawn.
  void settle() {
    std::string last;
    auto since = std::chrono::steady_clock::now();
    (void)poll_until(
        [&] {
          const std::string now =
              page_
                  ->run(
                      "const s = document.querySelector('.stage');"
                      "return [s.scrollHeight, s.querySelectorAll('*').length, !!s.querySelector('[aria-busy=true]'),"
                      " s.innerText.length]")
                  .dump();
          if (now != last) {
            last = now;
            since = std::chrono::steady_clock::now();
          }
          return std::chrono::steady_clock::now() - since > 600ms;
        },
        20s);
  }

  FakeAgents agents_;
  TempDir repo_, runtime_, home_;
  Xvfb xvfb_;
  std::optional<WebDriver> driver_;
  std::optional<Page> page_;
  std::optional<XScreen> screen_;
};

TEST(RoomWalkWindow, EveryRoomAtBothSizesHasNothingCutNoScrollBoxBelowItsFirstLineAndTheKeyboardOnSomething) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  RoomWalk walk;
  ASSERT_TRUE(walk.fill());
  const Json large = walk.walk(1600, 1000, false);
  EXPECT_EQ(large, Json::object()) << large.dump(1);
  const Json small = walk.walk(1100, 700, true);
  EXPECT_EQ(small, Json::object()) << small.dump(1);
}

}  // namespace
}  // namespace morvik::testing
