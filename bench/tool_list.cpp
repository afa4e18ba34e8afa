// Writing the orchestrator's whole tool list as JSON text, beside copying the same bytes in the same
// run. The list is the same on every call, so it is written once for the process and every caller
// copies that text; building the tree afresh and writing it is measured too, for what the first
// caller pays.

#include "orchestrator-api/tools/tool_list.hpp"

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

namespace {

using namespace morvik;

void BM_ToolList_Write(benchmark::State& state) {
  const std::size_t size = orchestrator_api::orchestrator_tools_text().size();
  for (auto _ : state) {
    std::string out;
    out.reserve(size);
    out += orchestrator_api::orchestrator_tools_text();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_ToolList_Write);

void BM_Baseline_CopyItsBytes(benchmark::State& state) {
  const std::string bytes = orchestrator_api::orchestrator_tools().dump();
  for (auto _ : state) {
    std::string out;
    out.reserve(bytes.size());
    out += bytes;
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Baseline_CopyItsBytes);

void BM_ToolList_BuildAndWriteAfresh(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(orchestrator_api::orchestrator_tools().dump());
}
BENCHMARK(BM_ToolList_BuildAndWriteAfresh)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
