// Comparing two whole-page pictures of 1440 × 20000 pixels with 10,000 places where a change
// applies (a box of 300 × 300 pixels differs), beside a plain byte comparison of the same two RGBA
// buffers in the same run (target: at most 3 times the baseline). The comparison counts; painting
// the marked picture, which the look run does only for a picture that changed, is measured beside
// it, once alone (a picture that is the same costs the comparison only) and once as the look run
// pays for a picture that differs.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "ide/look/picture.hpp"

namespace {

using morvik::ide::Picture;
using morvik::ide::Rect;

constexpr std::uint32_t k_width = 1440;
constexpr std::uint32_t k_height = 20000;

struct Pair {
  Picture approved;
  Picture now;
  Picture same;  // a copy of the approved picture in a buffer of its own
  std::vector<Rect> places;
};

const Pair& pictures() {
  static const Pair pair = [] {
    Pair p;
    p.approved.width = p.now.width = k_width;
    p.approved.height = p.now.height = k_height;
    p.approved.rgba.resize(std::size_t{k_width} * k_height * 4);
    for (std::size_t i = 0; i < p.approved.rgba.size(); ++i) p.approved.rgba[i] = static_cast<std::uint8_t>(i * 7 / 13);
    p.now.rgba = p.approved.rgba;
    p.same = p.approved;
    for (std::uint32_t y = 5000; y < 5300; ++y)
      for (std::uint32_t x = 100; x < 400; ++x) p.now.rgba[(std::size_t{y} * k_width + x) * 4] ^= 0x80;
    for (int i = 0; i < 10000; ++i)
      p.places.push_back({static_cast<double>((i * 37) % 1300), static_cast<double>((i * 2)), 120, 40});
    return p;
  }();
  return pair;
}

void BM_PlainByteComparison(benchmark::State& state) {
  const Pair& p = pictures();
  morvik::ide::PixelBytes same = p.approved.rgba;
  for (auto _ : state) {
    int answer = std::memcmp(p.approved.rgba.data(), same.data(), same.size());
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_PlainByteComparison)->Unit(benchmark::kMillisecond);

// What the marked picture's fresh buffer costs alone: the pages of a new 115 MB buffer written once.
void BM_FreshBufferWrittenOnce(benchmark::State& state) {
  for (auto _ : state) {
    morvik::ide::PixelBytes buffer(std::size_t{k_width} * k_height * 4);
    std::memset(buffer.data(), 0x55, buffer.size());
    benchmark::DoNotOptimize(buffer.data());
  }
}
BENCHMARK(BM_FreshBufferWrittenOnce)->Unit(benchmark::kMillisecond);

void compare_with(benchmark::State& state, const Picture& now, morvik::ide::Marking marking) {
  const Pair& p = pictures();
  const std::optional<std::vector<Rect>> places = p.places;
  for (auto _ : state) {
    auto compared = morvik::ide::compare_pictures(p.approved, now, places, marking);
    benchmark::DoNotOptimize(compared.differing);
    benchmark::DoNotOptimize(compared.marked.rgba.data());
  }
}

// The comparison the target is for: counting the differing pixels and those outside the places.
void BM_ComparePicturesWithPlaces(benchmark::State& state) {
  compare_with(state, pictures().now, morvik::ide::Marking::never);
}
BENCHMARK(BM_ComparePicturesWithPlaces)->Unit(benchmark::kMillisecond);

// What the look run pays for a shot that is the same: no marked picture is painted.
void BM_ComparePicturesThatAreTheSame(benchmark::State& state) {
  compare_with(state, pictures().same, morvik::ide::Marking::when_changed);
}
BENCHMARK(BM_ComparePicturesThatAreTheSame)->Unit(benchmark::kMillisecond);

// What the look run pays for a shot that differs: the comparison, then the marked picture painted.
void BM_ComparePicturesAndMarkWhatDiffers(benchmark::State& state) {
  compare_with(state, pictures().now, morvik::ide::Marking::when_changed);
}
BENCHMARK(BM_ComparePicturesAndMarkWhatDiffers)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
