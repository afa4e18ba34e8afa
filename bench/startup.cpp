// Start-up of the real program as the person sees it, under a private X server: from exec to the
// window's frame on the screen, and to the settled first frame of the interface, both read from
// the screen's pixels. Measured beside a bare WebKitGTK window showing one line of text, started
// the same way, the two taking turns in the same run.
//
//   exec_to_pixels  manual time: the program's settled first frame; counters:
//     window_ms / bare_window_ms   the window's frame on the screen (any pixel of it drawn)
//     frame_ms / bare_frame_ms     the first frame from which the picture no longer changes
//     frame_ratio                  frame_ms / bare_frame_ms
//     mark_to_pixels_ms            from the page's own first-paint mark to the pixels
// BENCH_VERBOSE=1 prints each turn's figures.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <thread>

#include "platform/process.hpp"
#include "testsupport/desktop.hpp"
#include "testsupport/testsupport.hpp"

namespace {

using namespace std::chrono_literals;

long long monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

std::filesystem::path build_folder() {
  return morvik::platform::current_executable().value().parent_path().parent_path();
}

// Both windows are 1440 × 900, centred on the 1600 × 1000 screen.
struct Rect {
  int x, y, width, height;
};
constexpr Rect k_window{80, 50, 1440, 900};

// The screen as the person sees it: the parts of it a measurement looks at, as one hash, and
// whether anything at all is drawn there (the bare screen is black).
class Screen {
 public:
  explicit Screen(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}
  ~Screen() {
    if (display_) XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }

  struct Look {
    std::size_t hash = 0;
    bool drawn = false;
  };
  Look look(const std::vector<Rect>& parts) {
    Look out;
    for (const Rect& r : parts) {
      XImage* image = XGetImage(display_, DefaultRootWindow(display_), r.x, r.y, static_cast<unsigned>(r.width),
                                static_cast<unsigned>(r.height), AllPlanes, ZPixmap);
      if (!image) continue;
      const std::string_view bytes(image->data, static_cast<std::size_t>(image->bytes_per_line) * r.height);
      out.hash = out.hash * 31 + std::hash<std::string_view>{}(bytes);
      out.drawn = out.drawn || bytes.find_first_not_of('\0') != std::string_view::npos;
      XDestroyImage(image);
    }
    return out;
  }

 private:
  Display* display_;
};

struct Timings {
  double window_ms = 0;  // the window's frame drawn
  double frame_ms = 0;   // the picture settled
  double mark_ms = 0;    // the page's own mark, when it has one
};

// Starts `argv` and watches `parts` of the screen until `settle` after the window appeared; the
// settled frame is the first look from which every later look is the same as the last.
std::optional<Timings> watch_start(Screen& screen, const std::vector<std::string>& argv,
                                   const std::map<std::string, std::string>& env, const std::vector<Rect>& parts,
                                   const std::filesystem::path& mark) {
  struct Sample {
    long long at;
    Screen::Look look;
  };
  std::vector<Sample> samples;
  const long long started = monotonic_ns();
  morvik::testing::Child child(argv, env);
  long long appeared = 0;
  while (monotonic_ns() - started < 20'000'000'000LL) {
    const long long now = monotonic_ns();
    samples.push_back({now, screen.look(parts)});
    if (appeared == 0 && samples.back().look.drawn) appeared = now;
    if (appeared != 0 && now - appeared > 3'000'000'000LL) break;
    std::this_thread::sleep_for(1ms);
  }
  if (appeared == 0) return std::nullopt;
  const std::size_t last = samples.back().look.hash;
  std::size_t settled = samples.size() - 1;
  while (settled > 0 && samples[settled - 1].look.hash == last) --settled;
  Timings t;
  t.window_ms = (appeared - started) / 1e6;
  t.frame_ms = (samples[settled].at - started) / 1e6;
  long long painted = 0;
  if (!mark.empty() && (std::ifstream(mark) >> painted)) t.mark_ms = (painted - started) / 1e6;
  return t;
}

void exec_to_pixels(benchmark::State& state) {
  static morvik::testing::Xvfb xvfb;
  Screen screen(xvfb.display());
  if (!screen.ok()) {
    state.SkipWithError("cannot read the private X server's screen");
    return;
  }
  const std::map<std::string, std::string> base = {
      {"DISPLAY", xvfb.display()}, {"GDK_BACKEND", "x11"}, {"NO_AT_BRIDGE", "1"}};
  // The program: its title bar and the rooms down the side, which the first frame shows in full
  // (the room's own list may come later). The bare window: its page.
  const std::vector<Rect> program_parts = {{k_window.x, k_window.y, k_window.width, 36},
                                           {k_window.x, k_window.y + 36, 196, 330}};
  const std::vector<Rect> bare_parts = {{k_window.x, k_window.y, k_window.width, 120}};
  std::vector<double> window, frame, bare_window, bare_frame, mark_gap;
  bool program_first = true;
  for (auto _ : state) {
    morvik::testing::TempDir dir;
    const auto mark = dir / "painted";
    auto env = base;
    env["MORVIK_IDE_CONFIG"] = dir.path().string();
    env["MORVIK_IDE_STARTUP_MARK"] = mark.string();
    std::optional<Timings> program, bare;
    const auto run_program = [&] {
      program = watch_start(screen, {(build_folder() / "ide" / "morvik-ide").string()}, env, program_parts, mark);
    };
    const auto run_bare = [&] {
      bare = watch_start(screen, {(build_folder() / "bench" / "bench-bare-webview").string()}, base, bare_parts, {});
    };
    if (program_first) {
      run_program();
      run_bare();
    } else {
      run_bare();
      run_program();
    }
    program_first = !program_first;
    if (!program || !bare) {
      state.SkipWithError("a window never reached the screen");
      return;
    }
    window.push_back(program->window_ms);
    frame.push_back(program->frame_ms);
    bare_window.push_back(bare->window_ms);
    bare_frame.push_back(bare->frame_ms);
    if (program->mark_ms > 0) mark_gap.push_back(program->frame_ms - program->mark_ms);
    if (std::getenv("BENCH_VERBOSE"))
      std::fprintf(stderr, "program window %.0f frame %.0f mark %.0f | bare window %.0f frame %.0f\n",
                   program->window_ms, program->frame_ms, program->mark_ms, bare->window_ms, bare->frame_ms);
    state.SetIterationTime(program->frame_ms / 1e3);
  }
  const auto median = [](std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  state.counters["window_ms"] = median(window);
  state.counters["frame_ms"] = median(frame);
  state.counters["bare_window_ms"] = median(bare_window);
  state.counters["bare_frame_ms"] = median(bare_frame);
  state.counters["frame_ratio"] = median(frame) / median(bare_frame);
  state.counters["mark_to_pixels_ms"] = median(mark_gap);
}

BENCHMARK(exec_to_pixels)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
