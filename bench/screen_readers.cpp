// Reading agents' screens: the prompt and menu reader on a 300-column, 200-row screen, beside
// reading the screen's text alone (the baseline in the same run); and what the terminal watch's
// looks at a screen cost the terminal output path that feeds the same screen, as the ratio of the
// output path's time with the watch looking to its time without, at the watch's own pace (every
// 500 ms) and at a far harsher one (every 5 ms).

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "ide/agents/session_record.hpp"
#include "ide/screens/provider_limit.hpp"
#include "ide/terminal/agent_screen.hpp"
#include "ide/terminal/busy_markers.hpp"
#include "ide/terminal/output_decoder.hpp"
#include "ide/terminal/screen_prompt.hpp"
#include "ide/terminal/terminal.hpp"

namespace morvik::ide {
namespace {

using namespace std::chrono_literals;

constexpr int k_rows = 200;
constexpr int k_cols = 300;

// A full screen of varied prose, code and paths, every row long enough to fill most of the width.
std::string busy_screen_output(std::uint32_t seed) {
  std::mt19937 rng(seed);
  const std::array<std::string_view, 10> words = {
      "the", "agent", "reads", "src/main.cpp:42", "const", "std::string", "error:", "{", "}", "│"};
  std::string out;
  for (int r = 0; r < k_rows; ++r) {
    std::string line;
    const unsigned length = 200 + rng() % 95;
    while (line.size() < length) {
      line += words[rng() % words.size()];
      line += ' ';
    }
    out += line.substr(0, k_cols - 1) + "\r\n";
  }
  return out;
}

// The same screen with a permission menu and its legend as the last rows.
std::string menu_screen_output() {
  std::string out = busy_screen_output(7);
  out +=
      "Bash command\r\n  rm -rf build\r\nDo you want to proceed?\r\n❯ 1. Yes\r\n  2. Yes, and don't ask again\r\n"
      "  3. No, and tell the agent what to do differently (esc)\r\n\r\nEsc to cancel · Tab to amend";
  return out;
}

LockedScreen& screen_of(int kind) {
  static LockedScreen prose(k_rows, k_cols);
  static LockedScreen menu(k_rows, k_cols);
  static const bool filled = [] {
    feed_terminal_screen(prose, busy_screen_output(3));
    feed_terminal_screen(menu, menu_screen_output());
    return true;
  }();
  (void)filled;
  return kind == 0 ? prose : menu;
}

// The reader of questions and menus on the screen's text, as typing and the watch ask it.
void BM_ReadPromptsAndMenus(benchmark::State& state) {
  const std::string text = terminal_screen_text(screen_of(static_cast<int>(state.range(0))), 200);
  std::size_t found = 0;
  for (auto _ : state) {
    const auto prompt = read_screen_prompt(text);
    found += prompt.has_value();
    benchmark::DoNotOptimize(prompt);
  }
  state.counters["text_kib"] = static_cast<double>(text.size()) / 1024;
  state.counters["found"] = static_cast<double>(found > 0);
}
BENCHMARK(BM_ReadPromptsAndMenus)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Everything one look of the watch reads from the last 40 rows it takes: the question, the sign-in
// screen, the usage limit and its words, the busy markers.
void BM_OneLookOfTheWatch(benchmark::State& state) {
  TerminalRegistry registry;
  (*registry.screens.lock())
      ->insert_or_assign(
          "s1", std::shared_ptr<LockedScreen>(&screen_of(static_cast<int>(state.range(0))), [](LockedScreen*) {}));
  for (auto _ : state) {
    const std::string text = *screen_tail_text(registry, "s1");
    benchmark::DoNotOptimize(read_screen_prompt(text));
    benchmark::DoNotOptimize(sign_in_prompt_agent(text));
    benchmark::DoNotOptimize(read_limit_mark(AgentKind::claude, text));
    benchmark::DoNotOptimize(limit_words_line(text));
    benchmark::DoNotOptimize(shows_busy_marker(text));
  }
}
BENCHMARK(BM_OneLookOfTheWatch)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Baseline: the screen's text alone, which every reader starts from.
void BM_Baseline_ScreenText(benchmark::State& state) {
  LockedScreen& screen = screen_of(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(terminal_screen_text(screen, 200));
}
BENCHMARK(BM_Baseline_ScreenText)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

std::chrono::nanoseconds thread_cpu_now() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

struct WatchLooks {
  std::size_t count = 0;
  std::chrono::nanoseconds reading{0};  // the parts of the looks that take the screen lock
};

// The output path feeding a screen while another thread looks at it as the watch does, every
// `pace`; the looks take the screen lock the output path needs.
double feed_seconds(const std::string& corpus, std::chrono::milliseconds pace, bool watching, WatchLooks& looks) {
  auto screen = std::make_shared<LockedScreen>(50, 200);
  TerminalRegistry registry;
  (*registry.screens.lock())->insert_or_assign("s1", screen);
  const WatchedAgent session{"s1", AgentKind::claude};
  BusyMarkerCheck activity;
  std::atomic<bool> done{false};
  std::thread watch;
  if (watching) {
    watch = std::thread([&] {
      while (!done) {
        const auto start = thread_cpu_now();
        const auto text = screen_tail_text(registry, "s1");
        const bool between = activity.agent_between_steps(registry, session);
        looks.reading += thread_cpu_now() - start;
        benchmark::DoNotOptimize(between);
        benchmark::DoNotOptimize(read_screen_prompt(*text));
        benchmark::DoNotOptimize(sign_in_prompt_agent(*text));
        benchmark::DoNotOptimize(read_limit_mark(AgentKind::claude, *text));
        ++looks.count;
        const auto next = std::chrono::steady_clock::now() + pace;
        while (!done && std::chrono::steady_clock::now() < next) std::this_thread::sleep_for(1ms);
      }
    });
  }
  OutputDecoder decoder;
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t at = 0; at < corpus.size(); at += 16 * 1024) {
    OutputDecoder::Piece piece = decoder.take(std::string_view(corpus).substr(at, 16 * 1024));
    feed_terminal_output(*screen, piece.text);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  done = true;
  if (watch.joinable()) watch.join();
  return seconds;
}

// Turns with and without the watch alternate, so a busy machine weighs on both alike; the median of
// the pairs' ratios is reported. `lock_share` is the part of each second that the watch's looks
// spend reading the screen under its lock at that pace: the most they can hold the output path up.
void BM_WatchCostOnOutputPath(benchmark::State& state) {
  std::string corpus;
  while (corpus.size() < 8 * 1024 * 1024) corpus += busy_screen_output(static_cast<std::uint32_t>(corpus.size()));
  const auto pace = std::chrono::milliseconds(state.range(0));
  std::vector<double> ratios;
  WatchLooks looks;
  for (auto _ : state) {
    const double without = feed_seconds(corpus, pace, false, looks);
    ratios.push_back(feed_seconds(corpus, pace, true, looks) / without);
  }
  std::sort(ratios.begin(), ratios.end());
  const double per_look = std::chrono::duration<double>(looks.reading).count() / static_cast<double>(looks.count);
  state.counters["with_over_without"] = ratios[ratios.size() / 2];
  state.counters["reading_per_look_us"] = per_look * 1e6;
  state.counters["lock_share"] = per_look / std::chrono::duration<double>(pace).count();
  state.SetBytesProcessed(static_cast<std::int64_t>(2 * state.iterations() * corpus.size()));
}
BENCHMARK(BM_WatchCostOnOutputPath)->Arg(500)->Arg(5)->Unit(benchmark::kMillisecond)->Iterations(15)->UseRealTime();

}  // namespace
}  // namespace morvik::ide

BENCHMARK_MAIN();
