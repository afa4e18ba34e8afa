// Start-up of the real program: from exec to the first paint of the interface, which the page
// reports back (MORVIK_IDE_STARTUP_MARK), under a private X server.
#include <benchmark/benchmark.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/process.hpp"
#include "testsupport/desktop.hpp"
#include "testsupport/testsupport.hpp"

namespace {

long long monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

std::filesystem::path program() {
  return morvik::platform::current_executable().value().parent_path().parent_path() / "ide" / "morvik-ide";
}

void exec_to_first_paint(benchmark::State& state) {
  static morvik::testing::Xvfb xvfb;
  for (auto _ : state) {
    morvik::testing::TempDir dir;
    const auto mark = dir / "painted";
    const long long started = monotonic_ns();
    morvik::testing::Child ide({program().string()}, {{"DISPLAY", xvfb.display()},
                                                      {"GDK_BACKEND", "x11"},
                                                      {"NO_AT_BRIDGE", "1"},
                                                      {"MORVIK_IDE_CONFIG", dir.path().string()},
                                                      {"MORVIK_IDE_STARTUP_MARK", mark.string()}});
    long long painted = 0;
    for (int i = 0; i < 3000 && painted == 0; ++i) {
      std::ifstream in(mark);
      if (!(in >> painted)) {
        painted = 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
    if (painted == 0) {
      state.SkipWithError("the interface never reported its first paint");
      return;
    }
    state.SetIterationTime((painted - started) / 1e9);
  }
}

BENCHMARK(exec_to_first_paint)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
