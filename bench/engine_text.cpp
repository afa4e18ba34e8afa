// The engine's text rules on their hot paths: the output policy over a megabyte of mixed text under
// each profile (target: under 10 ms each), and JavaScript number text (target: at least 0.8 times
// the numbers a second of the bare shortest-digits conversion it is built on, std::to_chars, on
// arbitrary bit patterns; to_chars itself gives about 19 to 23 million a second on the machines we
// measure on). Each has a baseline in the same run: a plain copy of the text, and that bare
// conversion.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/core/base/output.hpp"
#include "engine/core/js/js_text.hpp"

namespace {

using namespace morvik::engine;

// About a megabyte of what repositories hold: prose, Markdown, paths, non-Latin text, emoji with
// joiners, tabs and line breaks, and a sprinkling of controls and invisible characters.
const std::string& mixed_text() {
  static const std::string text = [] {
    const std::vector<std::string> pieces = {
        "The decision holds for every service in the repository. ",
        "## Why\n",
        "- use `pnpm` for **installs**, see [the guide](docs/guide.md) | <details>\n",
        "src/components/Button.tsx:42 ",
        "caf\xC3\xA9 na\xC3\xAFve r\xC3\xA9sum\xC3\xA9 ",
        "\xE4\xB8\xAD\xE6\x96\x87\xE6\x96\x87\xE6\x9C\xAC ",
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 ",
        "\t\tindented line\r\n",
        "a\xE2\x80\xAE"
        "b\xE2\x80\x8B"
        "c\xEF\xBB\xBF"
        "d\x01\x7f ",
        "__init__ # heading? \xE2\x80\x9Cquoted\xE2\x80\x9D \xC2\xA0 ",
        "\xD8\xA7\xD9\x84\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A\xD8\xA9 ",
    };
    std::mt19937 rng(5);
    std::string out;
    while (out.size() < (1u << 20)) out += pieces[rng() % pieces.size()];
    return out;
  }();
  return text;
}

void escape_with(benchmark::State& state, const OutputProfile& profile) {
  const std::string& text = mixed_text();
  for (auto _ : state) benchmark::DoNotOptimize(escape_human_text(text, profile));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_CopyBaseline(benchmark::State& state) {
  const std::string& text = mixed_text();
  for (auto _ : state) {
    std::string copy = text;
    benchmark::DoNotOptimize(copy);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CopyBaseline)->Unit(benchmark::kMillisecond);

void BM_EscapeLabel(benchmark::State& state) { escape_with(state, profiles::label); }
void BM_EscapeSurface(benchmark::State& state) { escape_with(state, profiles::surface); }
void BM_EscapeCapture(benchmark::State& state) { escape_with(state, profiles::capture); }
void BM_EscapeProse(benchmark::State& state) { escape_with(state, profiles::prose); }
void BM_EscapeMachine(benchmark::State& state) { escape_with(state, profiles::machine); }
BENCHMARK(BM_EscapeLabel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EscapeSurface)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EscapeCapture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EscapeProse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EscapeMachine)->Unit(benchmark::kMillisecond);

// Two mixes: the numbers the engine writes (counts, sizes, times in milliseconds, short decimals),
// and arbitrary bit patterns, the worst case for shortest digits (17 digits, large exponents).
enum class Mix { typical, arbitrary };

const std::vector<double>& numbers(Mix mix) {
  static const auto make = [](Mix m) {
    std::mt19937_64 rng(9);
    std::vector<double> out;
    for (int i = 0; i < 8192; ++i) {
      if (m == Mix::arbitrary) {
        double v = std::bit_cast<double>(rng());
        out.push_back(std::isfinite(v) ? v : 1.5);
      } else {
        switch (i % 4) {
          case 0:
            out.push_back(static_cast<double>(rng() % 1000));
            break;
          case 1:
            out.push_back(static_cast<double>(1700000000000ULL + rng() % 100000000000ULL));
            break;
          case 2:
            out.push_back(static_cast<double>(rng() % 100000) / 100.0);
            break;
          default:
            out.push_back(static_cast<double>(rng() % 1000000) * 1e-9);
            break;
        }
      }
    }
    return out;
  };
  static const std::vector<double> typical = make(Mix::typical);
  static const std::vector<double> arbitrary = make(Mix::arbitrary);
  return mix == Mix::typical ? typical : arbitrary;
}

void BM_ToCharsBaseline(benchmark::State& state) {
  const auto& values = numbers(static_cast<Mix>(state.range(0)));
  char buf[32];
  for (auto _ : state)
    for (const double v : values) benchmark::DoNotOptimize(std::to_chars(buf, buf + sizeof buf, v));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_ToCharsBaseline)->ArgName("arbitrary")->Arg(0)->Arg(1);

void BM_JsNumberText(benchmark::State& state) {
  const auto& values = numbers(static_cast<Mix>(state.range(0)));
  for (auto _ : state)
    for (const double v : values) benchmark::DoNotOptimize(js_number_text(v));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_JsNumberText)->ArgName("arbitrary")->Arg(0)->Arg(1);

// The two round by round in one loop, so that both see the same machine load: the counter `ratio`
// is the median over the rounds of to_chars's time divided by js_number_text's (goal: at least 0.8
// on arbitrary bit patterns).
void BM_JsNumberTextAgainstToChars(benchmark::State& state) {
  using clock = std::chrono::steady_clock;
  const auto& values = numbers(static_cast<Mix>(state.range(0)));
  std::vector<double> ratios;
  char buf[32];
  for (auto _ : state) {
    const auto start = clock::now();
    for (const double v : values) benchmark::DoNotOptimize(std::to_chars(buf, buf + sizeof buf, v));
    const auto middle = clock::now();
    for (const double v : values) benchmark::DoNotOptimize(js_number_text(v));
    const auto end = clock::now();
    ratios.push_back(std::chrono::duration<double>(middle - start) / std::chrono::duration<double>(end - middle));
  }
  std::ranges::sort(ratios);
  state.counters["ratio"] = ratios[ratios.size() / 2];
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size() * 2));
}
BENCHMARK(BM_JsNumberTextAgainstToChars)->ArgName("arbitrary")->Arg(0)->Arg(1)->Iterations(300);

void BM_PushJsNumber(benchmark::State& state) {
  const auto& values = numbers(static_cast<Mix>(state.range(0)));
  std::string out;
  for (auto _ : state) {
    out.clear();
    for (const double v : values) push_js_number(out, v);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_PushJsNumber)->ArgName("arbitrary")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
