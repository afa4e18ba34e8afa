// The bridge between the page and the native side, in the real window under a private X server:
// the round trip of a no-op command measured in the page over 10,000 calls, and the throughput
// of terminal-like text sent as events from a worker thread in 16 KiB chunks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "ide/app/startup.hpp"
#include "ide/shell/gtk/gtk_shell.hpp"
#include "ide/state/events.hpp"
#include "testsupport/desktop.hpp"

namespace {

using namespace morvik::ide;
using Json = nlohmann::ordered_json;

// The page listens for bench-start before it reports bench-loaded, so the start can't be missed;
// likewise it listens for chunks before it reports bench-ready. The first 500 calls warm up and
// aren't timed. With 100 sorted runs the median is the mean of runs[49] and runs[50], and p99 is
// runs[99], the slowest run's mean per call. A chunk is counted as bad when its number isn't one
// more than the last.
constexpr const char* k_page = R"HTML(<!doctype html><meta charset="utf-8"><body>bench<script>
const m = window.__MORVIK__;
const report = (name, payload) => m.invoke('plugin:event|emit', { event: name, payload });
m.listen('bench-start', async (e) => {
  const what = e.payload.what;
  if (what === 'round-trip') {
    const name = e.payload.command;
    for (let i = 0; i < 500; i++) await m.invoke(name);
    // The page's clock is coarse (about a millisecond), so calls are timed in runs of 100 and
    // the median is taken over the 100 runs' per-call means: 10,000 calls in all.
    const runs = new Float64Array(100);
    const t0 = performance.now();
    for (let r = 0; r < runs.length; r++) {
      const t = performance.now();
      for (let i = 0; i < 100; i++) await m.invoke(name);
      runs[r] = (performance.now() - t) / 100;
    }
    const total = performance.now() - t0;
    runs.sort();
    report('bench-result', { median: (runs[49] + runs[50]) / 2, p99: runs[99], mean: total / 10000 });
  } else {
    let bytes = 0, next = 0, bad = 0;
    const t0 = performance.now();
    const off = m.listen('bench-chunk', (c) => {
      if (c.payload.seq !== next) bad++;
      next = c.payload.seq + 1;
      bytes += c.payload.text.length;
      if (next === e.payload.count) {
        off();
        report('bench-result', { bytes, bad, ms: performance.now() - t0 });
      }
    });
    report('bench-ready', null);
  }
});
report('bench-loaded', null);
</script>)HTML";

// Terminal-like text: coloured prompts, paths and numbers, line after line, 16 KiB.
std::string terminal_chunk() {
  std::string s;
  int line = 0;
  while (s.size() < 16 * 1024) {
    s += "\x1b[32m$\x1b[0m cargo build --release  src/module_" + std::to_string(line) +
         ".rs:" + std::to_string(line * 7 % 400) + " \x1b[1mwarning\x1b[0m: unused variable `x`\r\n";
    ++line;
  }
  // The loop stops past 16 KiB, so the last line is cut to fit. The text is all ASCII: the cut
  // can't split a character, and the length the page counts equals the bytes.
  s.resize(16 * 1024);
  return s;
}

// Members are destroyed in reverse order: the app goes before the context and shell it was wired
// from, and the X server goes last.
struct Harness {
  morvik::testing::Xvfb xvfb;
  std::unique_ptr<shell::GtkShell> shell;
  context::AppContext context;
  std::unique_ptr<App> app;
  Json result;

  // The environment is set before the shell is created, because GTK reads it when it opens its
  // display. Setting the backend to x11 keeps the window on the private server even in a Wayland
  // session.
  Harness() {
    ::setenv("DISPLAY", xvfb.display().c_str(), 1);
    ::setenv("GDK_BACKEND", "x11", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    shell = std::move(*shell::GtkShell::create({}));
    context = context::generated_context(context::embedded_assets());
    (void)shell->register_scheme("morvik",
                                 [](const shell::SchemeRequest&, std::function<void(shell::SchemeResponse)> r) {
                                   // Every request under the scheme gets the bench page, whatever
                                   // its path.
                                   r({200, {{"Content-Type", "text/html; charset=utf-8"}}, k_page});
                                 });
    app = std::make_unique<App>(wire_app(*shell, context, {}));
    // Both names get the same empty handler, so the two round-trip benchmarks differ only in the
    // command they name.
    const auto nothing = [](CommandContext&) -> std::expected<void, std::string> { return {}; };
    app->table->add("models_get", nothing);
    app->table->add("keys_get", nothing);
    // Stays registered for the harness's whole life. It stores the page's report, then ends the
    // shell's loop, which lets run return.
    app->emitter->listen("bench-result", [this](auto, std::string_view payload) {
      result = Json::parse(payload);
      shell->exit(0);
    });
  }

  // Opens the page, runs `start` once it has loaded, and returns when the page reports.
  Json run(const std::function<void()>& start) {
    // Cleared so that a run ending without a report gives null, not the previous run's numbers.
    result = nullptr;
    // Registered before the window exists, so the page's load can't go unheard.
    auto loaded = app->emitter->listen("bench-loaded", [&](auto, auto) { shell->post(start); });
    (void)shell->run(
        [&]() -> std::expected<void, std::string> { return shell->create_window(main_window_options(true)); });
    // Without this, each later run would add another listener and the next page would be started
    // more than once.
    app->emitter->unlisten(loaded);
    (void)shell->window_action("main", shell::WindowAction::destroy);
    return result;
  }
};

// Made on first use and shared by the benchmarks that need a window; emit_without_window never
// calls it.
Harness& harness() {
  static Harness h;
  return h;
}

void round_trip(benchmark::State& state, const char* command) {
  auto& h = harness();
  for (auto _ : state) {
    Json r = h.run([&] { h.app->emitter->emit("bench-start", Json{{"what", "round-trip"}, {"command", command}}); });
    // The page gives milliseconds per call and the library wants seconds: a mean of 0.2 ms over
    // 10,000 calls gives 2 s. Loading the page and warming up are left out.
    state.SetIterationTime(r["mean"].get<double>() * 10000 / 1000.0);
    state.counters["median_ms"] = r["median"].get<double>();
    state.counters["slowest_run_ms"] = r["p99"].get<double>();
    state.counters["mean_ms"] = r["mean"].get<double>();
  }
}

void event_throughput(benchmark::State& state) {
  auto& h = harness();
  const int count = 2000;
  const std::string chunk = terminal_chunk();
  for (auto _ : state) {
    std::vector<double> sends;
    sends.reserve(count);
    std::thread sender;
    auto started = std::chrono::steady_clock::now();
    // The page's bench-ready starts the sender, so no chunk leaves before the page listens.
    // Sending from a thread of its own leaves the shell's loop free meanwhile.
    auto ready = h.app->emitter->listen("bench-ready", [&](auto, auto) {
      sender = std::thread([&] {
        // Restarts the clock at the first send, which leaves the page's loading out of the time.
        started = std::chrono::steady_clock::now();
        for (int seq = 0; seq < count; ++seq) {
          const auto t = std::chrono::steady_clock::now();
          h.app->emitter->emit("bench-chunk", Json{{"seq", seq}, {"text", chunk}});
          sends.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count());
        }
      });
    });
    Json r = h.run([&] { h.app->emitter->emit("bench-start", Json{{"what", "events"}, {"count", count}}); });
    const auto finished = std::chrono::steady_clock::now();
    // The sender must have ended before started and sends are read here, and a thread still
    // joinable when destroyed would end the program. It isn't joinable if bench-ready never came.
    if (sender.joinable()) sender.join();
    const double seconds = std::chrono::duration<double>(finished - started).count();
    h.app->emitter->unlisten(ready);
    state.SetIterationTime(seconds);
    // Counted in units of 1024 * 1024 bytes: 2,000 chunks of 16 KiB are 31.25, so half a second
    // gives 62.5.
    state.counters["MB_per_s"] = count * 16.0 * 1024 / (1024 * 1024) / seconds;
    state.counters["out_of_order"] = r["bad"].get<double>();
    std::ranges::sort(sends);
    // Needs the sorted list: for 2,000 sends the index is 1980, with 19 sends after it. Counters
    // are set anew in each iteration, so the last one's values are reported.
    state.counters["send_p99_ms"] = sends[sends.size() * 99 / 100];
    state.counters["send_max_ms"] = sends.back();
    state.counters["sends_over_1ms"] =
        static_cast<double>(std::ranges::count_if(sends, [](double ms) { return ms > 1.0; }));
  }
}

// The same sends with no window behind the emitter: what the sending thread's own work costs on
// this machine, for comparison with the sends above.
void emit_without_window(benchmark::State& state) {
  std::mutex m;
  std::deque<std::string> sink;
  // Keeps each payload by moving it, so a send costs the emitter's own work, a lock and a push.
  Emitter emitter([&](std::string_view, std::string payload) {
    std::lock_guard lock(m);
    sink.push_back(std::move(payload));
  });
  const std::string chunk = terminal_chunk();
  for (auto _ : state) {
    std::vector<double> sends;
    sends.reserve(2000);
    std::thread sender([&] {
      for (int seq = 0; seq < 2000; ++seq) {
        const auto t = std::chrono::steady_clock::now();
        emitter.emit("bench-chunk", Json{{"seq", seq}, {"text", chunk}});
        sends.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count());
      }
    });
    sender.join();
    // Needs no lock once the sender is joined. Clearing keeps the sink from growing by over 31 MiB
    // in every iteration.
    sink.clear();
    std::ranges::sort(sends);
    state.counters["send_p99_ms"] = sends[sends.size() * 99 / 100];
    state.counters["send_max_ms"] = sends.back();
    state.counters["sends_over_1ms"] =
        static_cast<double>(std::ranges::count_if(sends, [](double ms) { return ms > 1.0; }));
  }
}

BENCHMARK(emit_without_window)->Iterations(3)->Unit(benchmark::kMillisecond);
// One iteration is enough, as it already times 10,000 calls in the page.
BENCHMARK_CAPTURE(round_trip, at_once_command, "models_get")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(round_trip, task_command, "keys_get")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(event_throughput)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
