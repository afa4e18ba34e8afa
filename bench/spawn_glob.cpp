// Matching a `process:spawn` argument pattern: forty stars against 64 KiB of argument, where a
// backtracking matcher would retry choices without end. One text is a single run of letters with
// no match at its end (every star can stop anywhere), the other a long path with a "/" every few
// bytes (single stars stop at each). The baseline in the same run is one pass over the same 64 KiB
// counting its "/" bytes.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "extensions-model/spawn_rule.hpp"

namespace {

const std::string& letters() {
  static const std::string text(64 * 1024, 'a');
  return text;
}

const std::string& path() {
  static const std::string text = [] {
    std::string out;
    while (out.size() < 64 * 1024) out += "src/lib/";
    return out;
  }();
  return text;
}

std::string repeated(std::string_view piece, int times, std::string_view last) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out + std::string(last);
}

void count_bytes(benchmark::State& state, const std::string& text) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ScanBaseline(benchmark::State& state) {
  const std::string& text = path();
  for (auto _ : state) benchmark::DoNotOptimize(std::count(text.begin(), text.end(), '/'));
  count_bytes(state, text);
}

void BM_FortyStarsNoMatch(benchmark::State& state) {
  const std::string pattern = repeated("a*", 40, "b");
  for (auto _ : state) benchmark::DoNotOptimize(morvik::extensions::argument_glob_match(pattern, letters()));
  count_bytes(state, letters());
}

void BM_FortyDoubleStarsNoMatch(benchmark::State& state) {
  const std::string pattern = repeated("a**", 40, "b");
  for (auto _ : state) benchmark::DoNotOptimize(morvik::extensions::argument_glob_match(pattern, letters()));
  count_bytes(state, letters());
}

void BM_FortyStarsOverAPath(benchmark::State& state) {
  const std::string pattern = repeated("*/", 40, "x");
  for (auto _ : state) benchmark::DoNotOptimize(morvik::extensions::argument_glob_match(pattern, path()));
  count_bytes(state, path());
}

}  // namespace

BENCHMARK(BM_ScanBaseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FortyStarsNoMatch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FortyDoubleStarsNoMatch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FortyStarsOverAPath)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
