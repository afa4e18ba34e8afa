// The road to the orchestrator loop, each beside a baseline measured in the same run:
// - one host call put with ask_loop to a loop thread that answers at once, beside a bare round trip
//   of one small value over two channels between the same two threads;
// - a helper's report through the dispatcher, the door and the loop, written back as JSON, beside
//   the same report's arguments read by the door alone.

#include <benchmark/benchmark.h>

#include <thread>

#include "common/sync/channel.hpp"
#include "ide/loop/ask_loop.hpp"
#include "ide/loop/scripted_loop_test.hpp"
#include "ide/mcp/tool_rig_test.hpp"
#include "ide/mv_door/door.hpp"

namespace {

using namespace morvik;
using namespace morvik::ide;

constexpr std::string_view k_report = R"({"state":"done","task":{"known":{"title":"Fix the login"}},
  "branch":{"known":"fix-login"},"commit":{"known":"4f1c2d9"},"pushed":{"known":false},
  "tests":{"ran":{"passed":12,"failed":0,"skipped":0,"command":"npm test"}},"line":"Login fixed."})";

std::optional<LoopReply> taken(const loop_host::HostCall&) {
  return loop_host::LoopAnswer{
      door::ToolOutput{door::ToolKind::report, door::AgentOutcome{door::OutcomeDone{.line = "Taken."}}}};
}

void BM_AskLoop_RoundTrip(benchmark::State& state) {
  ScriptedLoop loop(taken);
  const loop_host::HostCall call{loop_host::HostCallKind::orchestrator_brief, loop_host::OrchestratorRef{"main"}};
  for (auto _ : state) benchmark::DoNotOptimize(ask_loop(*loop.sender(), call));
}
BENCHMARK(BM_AskLoop_RoundTrip)->Unit(benchmark::kMicrosecond)->Iterations(2000);

void BM_Baseline_ChannelRoundTrip(benchmark::State& state) {
  auto [to_tx, to_rx] = sync::Channel<int>::bounded(4);
  auto [back_tx, back_rx] = sync::Channel<int>::unbounded();
  std::thread answerer([rx = to_rx, tx = back_tx]() mutable {
    while (auto v = rx.recv()) (void)tx.send(*v);
  });
  for (auto _ : state) {
    (void)to_tx.send(1);
    benchmark::DoNotOptimize(back_rx.recv());
  }
  { auto closing = std::move(to_tx); }
  answerer.join();
}
BENCHMARK(BM_Baseline_ChannelRoundTrip)->Unit(benchmark::kMicrosecond)->Iterations(2000);

void BM_ReportThroughTheLoop(benchmark::State& state) {
  ToolRig rig;
  ScriptedLoop loop(taken);
  loop.attach_to_process();
  for (auto _ : state) benchmark::DoNotOptimize(rig.call(rig.helper, "report", k_report));
}
BENCHMARK(BM_ReportThroughTheLoop)->Unit(benchmark::kMicrosecond)->Iterations(2000);

void BM_Baseline_DoorAlone(benchmark::State& state) {
  for (auto _ : state) {
    auto args = json::parse(k_report);
    benchmark::DoNotOptimize(door::door("report", &args->root()));
  }
}
BENCHMARK(BM_Baseline_DoorAlone)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace

BENCHMARK_MAIN();
