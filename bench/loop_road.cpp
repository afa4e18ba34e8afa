// The road to the orchestrator loop, each beside a baseline measured in the same run:
// - one host call put with ask_loop to a loop thread that answers at once, beside a bare round trip
//   of one small value over two channels between the same two threads;
// - a helper's report through the dispatcher, the door and the loop, written back as JSON, beside
//   the same report's arguments read by the door alone;
// - a host call through the `loop_call` command (its arguments read, the call put to the loop, the
//   answer written as JSON), beside a bare round trip over two channels between two threads that
//   carries the same bytes: the arguments' text there and the answer's text back (target: at most
//   twice the baseline).

#include <benchmark/benchmark.h>

#include <thread>

#include "common/sync/channel.hpp"
#include "ide/command/registry.hpp"
#include "ide/loop/ask_loop.hpp"
#include "ide/loop/loop_commands.hpp"
#include "ide/loop/loop_slot.hpp"
#include "ide/loop/scripted_loop_test.hpp"
#include "ide/mcp/tool_rig_test.hpp"
#include "ide/mv_door/door.hpp"
#include "ide/state/events.hpp"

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

constexpr std::string_view k_call_args = R"({"call":{"call":"orchestratorBrief","input":{"orchestrator":"main"}}})";
const std::string k_brief(400, 'b');

void BM_LoopCall_RoundTrip(benchmark::State& state) {
  ScriptedLoop loop([](const loop_host::HostCall&) -> std::optional<LoopReply> {
    return loop_host::LoopAnswer{loop_host::LoopBrief{k_brief}};
  });
  auto states = std::make_shared<StateRegistry>();
  auto slot = std::make_shared<LoopSlot>();
  slot->attach(loop.sender());
  states->add(slot);
  CommandList commands;
  register_loop_commands(commands);
  const CommandContext ctx{"main", states, std::make_shared<Emitter>(), nullptr};
  for (auto _ : state) benchmark::DoNotOptimize(commands.call("loop_call", k_call_args, ctx));
  state.SetLabel(std::to_string(commands.call("loop_call", k_call_args, ctx).value().size()) + " bytes back");
}
BENCHMARK(BM_LoopCall_RoundTrip)->Unit(benchmark::kMicrosecond)->Iterations(2000);

void BM_Baseline_ChannelRoundTripOfTheSameBytes(benchmark::State& state) {
  const std::string answer = R"({"result":"brief","output":{"brief":")" + k_brief + R"("}})";
  auto [to_tx, to_rx] = sync::Channel<std::string>::bounded(4);
  auto [back_tx, back_rx] = sync::Channel<std::string>::unbounded();
  std::thread answerer([rx = to_rx, tx = back_tx, answer]() mutable {
    while (auto v = rx.recv()) {
      benchmark::DoNotOptimize(v);
      (void)tx.send(answer);
    }
  });
  for (auto _ : state) {
    (void)to_tx.send(std::string(k_call_args));
    benchmark::DoNotOptimize(back_rx.recv());
  }
  { auto closing = std::move(to_tx); }
  answerer.join();
}
BENCHMARK(BM_Baseline_ChannelRoundTripOfTheSameBytes)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace

BENCHMARK_MAIN();
