// A switch to the Team room with a live session open in it, its terminal holding a few thousand
// dated lines, as the person sees it in the real window under a private X server: from the click on
// the rail to the first picture of the room on the screen, and to the picture from which it no
// longer changes, both read from the pixels of the room's part of the window, in the same switch.
//
//   to_team/0  by a click on the rail (the keyboard stays in the rail)
//   to_team/1  by the room's key, from the terminal that had the keyboard (it takes it back)
// manual time: the settled picture; counters:
//     first_ms        the first changed picture after the click
//     settled_ms      the first picture from which nothing changes any more
//     settled_ratio   settled_ms / first_ms (goal: at most 1.3)
//     pictures_after  the pictures drawn between the first and the settled one (goal: at most one)
// BENCH_VERBOSE=1 prints each switch's figures.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/process.hpp"
#include "tests/window_test_support.hpp"
// Last: Xlib's macros would change what the test support headers say.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "testsupport/desktop.hpp"
#include "testsupport/fake_agent.hpp"
#include "testsupport/testsupport.hpp"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

long long now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// One part of the screen, read as its pixels.
class ScreenPart {
 public:
  ScreenPart(const std::string& display, int x, int y, int width, int height)
      : display_(XOpenDisplay(display.c_str())), x_(x), y_(y), width_(width), height_(height) {}
  ~ScreenPart() {
    if (display_) XCloseDisplay(display_);
  }
  ScreenPart(const ScreenPart&) = delete;
  ScreenPart& operator=(const ScreenPart&) = delete;
  bool ok() const { return display_ != nullptr; }
  std::string look() {
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), x_, y_, static_cast<unsigned>(width_),
                              static_cast<unsigned>(height_), AllPlanes, ZPixmap);
    if (!image) return {};
    std::string bytes(image->data, static_cast<std::size_t>(image->bytes_per_line) * height_);
    XDestroyImage(image);
    return bytes;
  }

 private:
  Display* display_;
  int x_, y_, width_, height_;
};

// Whether two pictures differ to the eye: the compositor redraws text a shade lighter or darker
// from one frame to the next (a change of a few in a colour channel), and now and then smooths the
// edges of one button's word anew (some hundred pixels), which is no new picture of the room.
bool differs(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return true;
  constexpr std::size_t k_pixels = 400;
  std::size_t seen = 0;
  for (std::size_t i = 0; i + 3 < a.size(); i += 4)
    for (std::size_t c = 0; c < 3; ++c)
      if (std::abs(static_cast<int>(static_cast<unsigned char>(a[i + c])) - static_cast<unsigned char>(b[i + c])) > 8) {
        if (++seen > k_pixels) return true;
        break;
      }
  return false;
}

void to_team(benchmark::State& state) {
  using namespace morvik::testing;
  const bool by_key = state.range(0) == 1;
  if (const std::string why = window_tests_unavailable(); !why.empty()) {
    state.SkipWithError(why.c_str());
    return;
  }
  isolate_git();
  FakeAgents agents;
  TempDir repository, runtime, data;
  make_repository(repository.path());
  Xvfb xvfb;
  auto env = window_test_env(xvfb, runtime.path(), data.path());
  env["PATH"] = agents.path_value();
  WebDriver driver(env, data / "webdriver.log");
  driver.start_session(morvik::platform::current_executable().value().parent_path().parent_path() / "ide" /
                       "morvik-ide");
  Page page(driver);
  if (!page.eventually("return !!window.__MORVIK__ && !!document.querySelector('[data-room=team]')")) {
    state.SkipWithError("the interface did not come up");
    return;
  }
  driver.set_window_size(1440, 900);
  // Nothing over the room but the room: the first-run question is put away.
  page.click("[data-testid=first-run-later]");
  // The agent has written a few thousand lines, as one that has worked a while has, before its box.
  agents.set_scenario("claude", "run for i in $(seq 3000); do printf '%(%F %T)T step %d done\\n' -1 \"$i\"; done\n");
  if (const auto started = start_agent_in_checkout(page, agents, repository.path()); !started) {
    state.SkipWithError(started.message());
    return;
  }
  if (!page.eventually("const rows = document.querySelector('[data-testid=terminal] .xterm-rows');"
                       "return !!rows && rows.innerText.includes('step 3000 done') && rows.innerText.includes('>')")) {
    state.SkipWithError("the agent's screen never came");
    return;
  }
  // The room's part of the window on the screen (the rail and the status bar stay as they are).
  const Json stage = page.run(
      "const r = document.querySelector('[data-testid=stage]').getBoundingClientRect();"
      "return [Math.round(window.screenX + r.left), Math.round(window.screenY + r.top), Math.floor(r.width),"
      " Math.floor(r.height)]");
  ScreenPart screen(xvfb.display(), stage[0].get<int>(), stage[1].get<int>(), stage[2].get<int>(), stage[3].get<int>());
  if (!screen.ok()) {
    state.SkipWithError("cannot read the private X server's screen");
    return;
  }

  std::vector<double> first, settled, ratio, after;
  for (auto _ : state) {
    if (by_key) {
      page.run("document.querySelector('[data-testid=terminal] .xterm-helper-textarea').focus()");
      driver.chord({k_key_ctrl, "1"});
    } else {
      page.click("[data-room=projects]");
    }
    page.eventually("return document.querySelector('#room-title').textContent === 'Projects'");
    std::this_thread::sleep_for(700ms);
    // Each new picture on the screen after the click, and when it came.
    std::string shown = screen.look();
    std::string last = shown;
    std::vector<long long> pictures_at;
    const long long clicked = now_ns();
    if (by_key)
      page.run("window.dispatchEvent(new KeyboardEvent('keydown', { key: '2', code: 'Digit2', ctrlKey: true }))");
    else
      page.run("document.querySelector('[data-room=team]').click()");
    while (now_ns() - clicked < 2'500'000'000LL) {
      const long long at = now_ns();
      std::string look = screen.look();
      if (look != last && differs(look, shown)) {
        pictures_at.push_back(at);
        shown = look;
      }
      last = std::move(look);
      std::this_thread::sleep_for(1ms);
    }
    if (pictures_at.empty()) {
      state.SkipWithError("the room never changed on the screen");
      return;
    }
    const double pictures = static_cast<double>(pictures_at.size() - 1);
    first.push_back((pictures_at.front() - clicked) / 1e6);
    settled.push_back((pictures_at.back() - clicked) / 1e6);
    ratio.push_back(settled.back() / first.back());
    after.push_back(pictures);
    if (std::getenv("BENCH_VERBOSE"))
      std::fprintf(stderr, "first %.0f ms, settled %.0f ms, %.0f pictures after the first\n", first.back(),
                   settled.back(), pictures);
    state.SetIterationTime(settled.back() / 1e3);
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  state.counters["first_ms"] = median(first);
  state.counters["settled_ms"] = median(settled);
  state.counters["settled_ratio"] = median(ratio);
  state.counters["pictures_after"] = median(after);
}

BENCHMARK(to_team)->Arg(0)->Arg(1)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
