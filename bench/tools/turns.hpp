#pragma once
// Ours and its baseline measured in turns within one benchmark: every iteration runs one turn of
// each, the one going first changing every iteration, so that both meet the same machine (its load,
// its caches, its clock) however that changes during the run. Each turn is timed on the wall clock
// and by the processor time the program used meanwhile, every thread of it and the children it
// waited for. A turn's `settle`, untimed, runs after it until what the turn set going has ended,
// so that no turn's leftovers fall into the next one's time.
//
// The benchmark's own time is ours per turn (manual time); the counters give each side's median
// wall and processor time, their ratios, and the machine's load (the one-minute average, at the
// start and at the end).

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/tools/quiet_run.hpp"

namespace morvik::bench {

struct Turn {
  std::function<void()> run;          // timed
  std::function<void()> settle = {};  // untimed, after each run
};

// The one-minute load average now.
inline double load_average() {
  std::ifstream file("/proc/loadavg");
  double load = 0;
  file >> load;
  return load;
}

// This program's processor time so far, its waited-for children's included, in milliseconds.
inline double processor_ms() {
  const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1000 + t.tv_usec / 1000.0; };
  rusage self{};
  rusage children{};
  ::getrusage(RUSAGE_SELF, &self);
  ::getrusage(RUSAGE_CHILDREN, &children);
  return ms(self.ru_utime) + ms(self.ru_stime) + ms(children.ru_utime) + ms(children.ru_stime);
}

// Runs `ours` and `baseline` in turns for every iteration of `state`, and reports them as the
// header says.
inline void take_turns(benchmark::State& state, const Turn& ours, const Turn& baseline) {
  struct Side {
    const Turn* turn;
    std::vector<double> wall;
    std::vector<double> cpu;
  };
  Side sides[2] = {{&ours, {}, {}}, {&baseline, {}, {}}};
  const auto measure = [](Side& side) {
    const double cpu = processor_ms();
    const auto start = std::chrono::steady_clock::now();
    side.turn->run();
    const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    side.cpu.push_back(processor_ms() - cpu);
    side.wall.push_back(wall);
    if (side.turn->settle) side.turn->settle();
    return wall;
  };
  const double load_at_start = load_average();
  bool ours_first = false;
  for (auto _ : state) {
    ours_first = !ours_first;
    double ours_ms = 0;
    if (ours_first) {
      ours_ms = measure(sides[0]);
      measure(sides[1]);
    } else {
      measure(sides[1]);
      ours_ms = measure(sides[0]);
    }
    state.SetIterationTime(ours_ms / 1000);
  }
  const double wall = median(sides[0].wall), base_wall = median(sides[1].wall);
  const double cpu = median(sides[0].cpu), base_cpu = median(sides[1].cpu);
  state.counters["ms"] = wall;
  state.counters["base_ms"] = base_wall;
  state.counters["ratio"] = base_wall > 0 ? wall / base_wall : 0;
  state.counters["cpu_ms"] = cpu;
  state.counters["base_cpu_ms"] = base_cpu;
  state.counters["cpu_ratio"] = base_cpu > 0 ? cpu / base_cpu : 0;
  state.counters["load_start"] = load_at_start;
  state.counters["load_end"] = load_average();
}

}  // namespace morvik::bench
