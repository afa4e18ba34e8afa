// The record-problem notice recogniser on long lines: a notice whose id list is long, the same list
// failing only at its last character, and a line that fills the slots with their own terminators.
// Compare the bytes per second of the three at each length: a matcher that retries would fall away
// as the lines grow, a linear one keeps the same rate.
#include "engine/core/ledger/record_problems.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

const std::string k_cycle_tail =
    " supersede each other in a cycle \u2014 each names another of them in its `Supersedes` line \u2014 so none "
    "can be in force, because a commitment cannot both replace and be replaced by another. None binds, and none is "
    "deleted. This is almost always a typo in a `Supersedes` id; correct it on one of them so the chain runs in a "
    "single direction, and the survivors bind again.";

enum class Shape { notice, failing_at_the_end, slots_of_terminators };

std::string line_of(Shape shape, std::size_t ids) {
  std::string line = "D-1";
  if (shape == Shape::slots_of_terminators) {
    line = "D-7 appears more than once in ";
    while (line.size() < ids * 5) line += " (). (";
    return line + " (x). A record id";
  }
  for (std::size_t i = 1; i < ids; ++i) line += ", D-" + std::to_string(i);
  line += " and D-0" + k_cycle_tail;
  if (shape == Shape::failing_at_the_end) line.back() = '!';
  return line;
}

void run(benchmark::State& state, Shape shape) {
  const std::string line = line_of(shape, static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(morvik::engine::ledger::is_record_problem_notice(line));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}

void BM_NoticeLongIdList(benchmark::State& state) { run(state, Shape::notice); }
void BM_NoticeFailingAtTheEnd(benchmark::State& state) { run(state, Shape::failing_at_the_end); }
void BM_NoticeSlotsOfTerminators(benchmark::State& state) { run(state, Shape::slots_of_terminators); }

}  // namespace

BENCHMARK(BM_NoticeLongIdList)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoticeFailingAtTheEnd)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoticeSlotsOfTerminators)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
