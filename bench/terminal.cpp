// The terminal output path: pty read -> UTF-8 decoding -> screen model -> event to one listener ->
// replay trimming, and reading a screen's text. The baselines in the same run are copying the bytes
// (memcpy) and the screen model alone.

#include "ide/terminal/terminal.hpp"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "ide/terminal/output_decoder.hpp"
#include "platform/pty.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

constexpr std::size_t k_read = 16 * 1024;

// Output like `cat` of logs and source files: mostly plain lines of varied length, some coloured,
// some with accents, CJK or emoji, some long enough to wrap a 200-column screen.
const std::string& cat_like_output() {
  static const std::string corpus = [] {
    std::mt19937 rng(42);
    const std::array<std::string_view, 12> words = {"the",   "terminal", "output", "const", "return", "std::string",
                                                    "value", "error:",   "{",      "}",     "42",     "build"};
    std::string out;
    while (out.size() < 8 * 1024 * 1024) {
      const unsigned kind = rng() % 10;
      const unsigned length = kind == 9 ? 200 + rng() % 300 : rng() % 100;
      std::string line;
      if (kind == 7) line += "\x1b[1;32m";
      while (line.size() < length) {
        line += words[rng() % words.size()];
        line += kind == 8 && rng() % 4 == 0 ? " caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80 " : " ";
      }
      if (kind == 7) line += "\x1b[0m";
      out += line + "\r\n";
    }
    return out;
  }();
  return corpus;
}

std::chrono::nanoseconds thread_cpu_now() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

long max_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The whole path a read takes once the bytes are in memory, with one listener taking each event.
void BM_OutputPath(benchmark::State& state) {
  const std::string& corpus = cat_like_output();
  LockedScreen screen(50, 200);
  std::size_t delivered = 0;
  attach_terminal_listener(screen, [&](const std::string& json) -> std::expected<void, std::string> {
    delivered += json.size();
    return {};
  });
  OutputDecoder decoder;
  // The screen lock is held for the whole of feed_terminal_output; its work is measured in this
  // thread's CPU time, which a busy machine's preemption does not inflate.
  std::vector<std::chrono::nanoseconds> held;
  const long rss_before = max_rss_kib();
  for (auto _ : state) {
    for (std::size_t at = 0; at < corpus.size(); at += k_read) {
      OutputDecoder::Piece piece = decoder.take(std::string_view(corpus).substr(at, k_read));
      const auto start = thread_cpu_now();
      feed_terminal_output(screen, piece.text);
      held.push_back(thread_cpu_now() - start);
    }
  }
  std::sort(held.begin(), held.end());
  const auto us = [](std::chrono::nanoseconds t) { return std::chrono::duration<double, std::micro>(t).count(); };
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus.size()));
  state.counters["lock_p50_us"] = us(held[held.size() / 2]);
  state.counters["lock_p99_us"] = us(held[held.size() * 99 / 100]);
  state.counters["lock_max_us"] = us(held.back());
  state.counters["replay_kib"] = static_cast<double>(screen.lock_anyway()->replay_bytes) / 1024;
  state.counters["rss_growth_kib"] = static_cast<double>(max_rss_kib() - rss_before);
  benchmark::DoNotOptimize(delivered);
}
BENCHMARK(BM_OutputPath)->Unit(benchmark::kMillisecond);

// Baseline: copying the same bytes in reads of the same size.
void BM_Baseline_Memcpy(benchmark::State& state) {
  const std::string& corpus = cat_like_output();
  std::vector<char> buffer(k_read);
  for (auto _ : state) {
    for (std::size_t at = 0; at < corpus.size(); at += k_read) {
      const std::size_t n = std::min(k_read, corpus.size() - at);
      std::memcpy(buffer.data(), corpus.data() + at, n);
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus.size()));
}
BENCHMARK(BM_Baseline_Memcpy)->Unit(benchmark::kMillisecond);

// The screen model alone.
void BM_ScreenModel(benchmark::State& state) {
  const std::string& corpus = cat_like_output();
  Screen screen(50, 200);
  for (auto _ : state) {
    for (std::size_t at = 0; at < corpus.size(); at += k_read) screen.feed(std::string_view(corpus).substr(at, k_read));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus.size()));
}
BENCHMARK(BM_ScreenModel)->Unit(benchmark::kMillisecond);

// What a run of the pty benchmark took besides its wall-clock time: the CPU time of the thread that
// reads the terminal, this process's CPU time and context switches (every thread), and the CPU
// time of the child that wrote the output.
struct RunCost {
  double reader_cpu_ms = 0;
  double cpu_ms = 0;
  double switches = 0;
  double child_cpu_ms = 0;
};

struct Usage {
  rusage self{};
  rusage children{};
  static Usage now() {
    Usage u;
    getrusage(RUSAGE_SELF, &u.self);
    getrusage(RUSAGE_CHILDREN, &u.children);
    return u;
  }
};

double cpu_ms(const rusage& u) {
  return (static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3) +
         (static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3);
}

RunCost cost_between(const Usage& before, const Usage& after, std::chrono::nanoseconds reader_cpu) {
  return RunCost{std::chrono::duration<double, std::milli>(reader_cpu).count(),
                 cpu_ms(after.self) - cpu_ms(before.self),
                 static_cast<double>((after.self.ru_nvcsw + after.self.ru_nivcsw) -
                                     (before.self.ru_nvcsw + before.self.ru_nivcsw)),
                 cpu_ms(after.children) - cpu_ms(before.children)};
}

// The same output written by `cat` into a real pseudo-terminal and read back by the reader loop,
// against the baseline of the same output through a pseudo-terminal read and thrown away, in
// alternating runs. Counters: both throughputs (medians, MB/s) and their ratio, which should be at
// least 0.9 on a quiet machine; beside them, the medians of what each run cost that the machine's
// load moves less: the CPU time (ms) of the thread that reads, of this process and of `cat`, and
// this process's context switches.
void BM_OutputPathThroughPtyBesideReadOnly(benchmark::State& state) {
  morvik::testing::TempDir dir;
  morvik::testing::write_file(dir / "output.txt", cat_like_output());
  // Raw output: the kernel's newline translation is not what is measured here.
  const platform::PtyCommand cat{
      "/bin/sh", {"-c", "stty raw -echo; cat '" + (dir / "output.txt").string() + "'"}, {}, {}};
  const double megabytes = static_cast<double>(cat_like_output().size()) / 1e6;
  std::array<char, k_read> buffer;
  std::vector<double> ours, baseline;
  std::vector<RunCost> ours_cost, baseline_cost;
  const auto timed = [&](auto&& read_all, std::vector<RunCost>& costs) -> std::optional<double> {
    auto spawned = platform::spawn_in_pty(cat, {50, 200});
    if (!spawned) {
      state.SkipWithError(spawned.error().c_str());
      return std::nullopt;
    }
    const Usage before = Usage::now();
    const auto reader_start = thread_cpu_now();
    const auto start = std::chrono::steady_clock::now();
    read_all(*spawned);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto reader_cpu = thread_cpu_now() - reader_start;
    (void)spawned->child->wait();
    costs.push_back(cost_between(before, Usage::now(), reader_cpu));
    return megabytes / seconds;
  };
  for (auto _ : state) {
    const auto bare = timed(
        [&](platform::PtySpawn& spawned) {
          platform::PtyReader reader = spawned.master->reader();
          for (;;) {
            const auto n = reader.read(buffer);
            if (!n || *n == 0) break;
          }
        },
        baseline_cost);
    const auto shown = timed(
        [&](platform::PtySpawn& spawned) {
          auto screen = std::make_shared<LockedScreen>(50, 200);
          attach_terminal_listener(*screen, [](const std::string&) -> std::expected<void, std::string> { return {}; });
          pump_terminal_output(std::nullopt, spawned.master->reader(), screen);
        },
        ours_cost);
    if (!bare || !shown) return;
    baseline.push_back(*bare);
    ours.push_back(*shown);
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const auto median_of = [&](const std::vector<RunCost>& costs, double RunCost::*field) {
    std::vector<double> v;
    for (const RunCost& c : costs) v.push_back(c.*field);
    return median(v);
  };
  state.counters["ours_mb_s"] = median(ours);
  state.counters["read_only_mb_s"] = median(baseline);
  state.counters["ratio"] = median(ours) / median(baseline);
  state.counters["ours_reader_cpu_ms"] = median_of(ours_cost, &RunCost::reader_cpu_ms);
  state.counters["read_only_reader_cpu_ms"] = median_of(baseline_cost, &RunCost::reader_cpu_ms);
  state.counters["ours_cpu_ms"] = median_of(ours_cost, &RunCost::cpu_ms);
  state.counters["read_only_cpu_ms"] = median_of(baseline_cost, &RunCost::cpu_ms);
  state.counters["ours_switches"] = median_of(ours_cost, &RunCost::switches);
  state.counters["read_only_switches"] = median_of(baseline_cost, &RunCost::switches);
  state.counters["ours_cat_cpu_ms"] = median_of(ours_cost, &RunCost::child_cpu_ms);
  state.counters["read_only_cat_cpu_ms"] = median_of(baseline_cost, &RunCost::child_cpu_ms);
}
BENCHMARK(BM_OutputPathThroughPtyBesideReadOnly)->Iterations(15)->Unit(benchmark::kMillisecond)->UseRealTime();

// The screen readers' text of a 300-column, 200-row screen: after `cat` output (0), or with every
// cell written, as a full-screen program draws it (1).
void BM_ScreenText(benchmark::State& state) {
  LockedScreen screen(200, 300);
  if (state.range(0) == 0) {
    feed_terminal_screen(screen, cat_like_output().substr(0, 512 * 1024));
  } else {
    std::string full;
    for (int r = 0; r < 200; ++r) {
      full += "\x1b[" + std::to_string(r + 1) + ";1H";
      for (int c = 0; c < 300; ++c) full += static_cast<char>('a' + (r + c) % 26);
    }
    feed_terminal_screen(screen, full);
  }
  std::size_t size = 0;
  for (auto _ : state) {
    const std::string text = terminal_screen_text(screen, 200);
    size = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["text_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_ScreenText)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace morvik::ide

BENCHMARK_MAIN();
