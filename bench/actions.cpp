// The action catalog.
//
// - ActionsListed: all 107 of the program's own actions written as the actions listing's JSON.
//   Baseline: ActionsCatalogCopy, copying the bytes of the embedded catalog once.
// - ActionByToolMiss: looking up a tool name no action has; its counter `allocations` counts the
//   calls of operator new per look-up (through the replaced global allocator below), which must
//   stay 0. Baseline: ActionByToolHit, the last tool of the catalogue.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "ide/actions/action_catalog.hpp"

namespace {
std::atomic<std::uint64_t> g_allocations{0};
}

// The replaced allocator hands out malloc's blocks, so freeing them with free is the matching call.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace morvik::ide;

void ActionsListed(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(listed_catalog_json());
}
BENCHMARK(ActionsListed);

void ActionsCatalogCopy(benchmark::State& state) {
  const std::string_view bytes = action_catalog_text();
  for (auto _ : state) benchmark::DoNotOptimize(std::string(bytes));
}
BENCHMARK(ActionsCatalogCopy);

void ActionByToolMiss(benchmark::State& state) {
  (void)action_catalog();  // read once, outside the measure
  const std::uint64_t before = g_allocations.load();
  for (auto _ : state) benchmark::DoNotOptimize(action_by_tool("no_such_tool_anywhere"));
  state.counters["allocations"] =
      benchmark::Counter(static_cast<double>(g_allocations.load() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(ActionByToolMiss);

void ActionByToolHit(benchmark::State& state) {
  (void)action_catalog();
  for (auto _ : state) benchmark::DoNotOptimize(action_by_tool("no_connectors"));
}
BENCHMARK(ActionByToolHit);

}  // namespace

BENCHMARK_MAIN();
