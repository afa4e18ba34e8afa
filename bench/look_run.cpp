// A look run of a small site at the three default sizes (one checking browser started, three
// full-page pictures taken and compared with approved ones, the report written, the browser let
// go), beside the browser's own launch-and-capture in the same run: headless Chromium started once
// to draw one picture of the same page with --screenshot, and three times for the three sizes.
// Reported beside each other; no target. Skipped where Debian's chromium is not installed.

#include "ide/look/look_run.hpp"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/tools/quiet_run.hpp"
#include "ide/cdp/headless_chromium_test_support.hpp"
#include "ide/look/look_site_test_support.hpp"
#include "testsupport/testsupport.hpp"

namespace {

namespace sfs = std::filesystem;
using morvik::ide::LookRunOptions;
using morvik::ide::run_look_check;

struct LookBench {
  morvik::testing::TempDir data, checkout, shots;
  morvik::ide::look_testing::LookSite site;
};

LookBench& bench_site() {
  static LookBench bench;
  return bench;
}

// One headless Chromium drawing the page at `width` × `height` into a file of its own.
void launch_and_capture(LookBench& b, int width, int height) {
  std::vector<std::string> args = {"/usr/bin/chromium",
                                   "--headless=new",
                                   "--no-first-run",
                                   "--hide-scrollbars",
                                   "--force-device-scale-factor=1",
                                   "--user-data-dir=" + (b.shots.path() / "profile").string(),
                                   "--window-size=" + std::to_string(width) + "," + std::to_string(height),
                                   "--screenshot=" + (b.shots.path() / "shot.png").string(),
                                   b.site.address()};
  if (::geteuid() == 0) args.insert(args.begin() + 1, "--no-sandbox");
  morvik::bench::run_quietly(args, b.shots.path());
}

void BM_LookRunOfThreeShots(benchmark::State& state) {
  if (!morvik::ide::cdp::testing::HeadlessChromium::available()) return state.SkipWithError("no chromium");
  LookBench& b = bench_site();
  // The pictures approved once, so every run compares three shots that are the same.
  auto first = run_look_check(b.data.path(), "site", b.checkout.path(), b.site.address(), std::nullopt);
  if (!first) return state.SkipWithError(first.error().c_str());
  sfs::create_directories(b.checkout.path() / "design/look");
  for (const auto& shot : first->shots)
    sfs::copy_file(shot.now, b.checkout.path() / shot.keeps, sfs::copy_options::overwrite_existing);
  for (auto _ : state) {
    auto report = run_look_check(b.data.path(), "site", b.checkout.path(), b.site.address(), std::nullopt);
    if (!report || !report->passes)
      return state.SkipWithError(report ? report->summary.c_str() : report.error().c_str());
  }
}
BENCHMARK(BM_LookRunOfThreeShots)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_BrowserLaunchAndCaptureOnce(benchmark::State& state) {
  if (!morvik::ide::cdp::testing::HeadlessChromium::available()) return state.SkipWithError("no chromium");
  for (auto _ : state) launch_and_capture(bench_site(), 1440, 900);
}
BENCHMARK(BM_BrowserLaunchAndCaptureOnce)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_BrowserLaunchAndCaptureAtThreeSizes(benchmark::State& state) {
  if (!morvik::ide::cdp::testing::HeadlessChromium::available()) return state.SkipWithError("no chromium");
  for (auto _ : state)
    for (const auto& [width, height] : {std::pair{390, 844}, {820, 1180}, {1440, 900}})
      launch_and_capture(bench_site(), width, height);
}
BENCHMARK(BM_BrowserLaunchAndCaptureAtThreeSizes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
