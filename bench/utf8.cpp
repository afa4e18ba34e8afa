// Checking that text is well-formed UTF-8, which every text does on its way into JSON: a megabyte
// of plain ASCII source and a megabyte of mixed prose with accented letters, CJK and emoji. The
// baseline in the same run is a plain copy of the same megabyte.

#include "common/text/utf8.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

std::string megabyte_of(const std::vector<std::string>& pieces) {
  std::mt19937 rng(7);
  std::string out;
  while (out.size() < (1u << 20)) out += pieces[rng() % pieces.size()];
  return out;
}

const std::string& ascii_text() {
  static const std::string text = megabyte_of({
      "int main(int argc, char** argv) {\n",
      "  return run(argc, argv);  // the whole program\n",
      "src/components/Button.tsx:42 ",
      "- use `pnpm` for **installs**, see [the guide](docs/guide.md)\n",
  });
  return text;
}

const std::string& mixed_text() {
  static const std::string text = megabyte_of({
      "The decision holds for every service in the repository. ",
      "caf\xC3\xA9 na\xC3\xAFve r\xC3\xA9sum\xC3\xA9 ",
      "\xE4\xB8\xAD\xE6\x96\x87\xE6\x96\x87\xE6\x9C\xAC ",
      "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 ",
      "\xD8\xA7\xD9\x84\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A\xD8\xA9 ",
  });
  return text;
}

void count_bytes(benchmark::State& state, const std::string& text) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_CopyBaseline(benchmark::State& state) {
  const std::string& text = ascii_text();
  for (auto _ : state) {
    std::string copy = text;
    benchmark::DoNotOptimize(copy);
  }
  count_bytes(state, text);
}

void BM_ValidAscii(benchmark::State& state) {
  const std::string& text = ascii_text();
  for (auto _ : state) benchmark::DoNotOptimize(morvik::text::is_valid_utf8(text));
  count_bytes(state, text);
}

void BM_ValidMixed(benchmark::State& state) {
  const std::string& text = mixed_text();
  for (auto _ : state) benchmark::DoNotOptimize(morvik::text::is_valid_utf8(text));
  count_bytes(state, text);
}

}  // namespace

BENCHMARK(BM_CopyBaseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ValidAscii)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ValidMixed)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
