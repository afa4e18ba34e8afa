// A compute-bound export called the way the desktop program calls an extension's action: a
// run-action request to the program's own thread, with its fuel, its epoch deadline and its
// memory limiter on. The baseline in the same run is the same core function run by wabt's
// interpreter on the module as written, through its plain Func::Call. Each call runs 10^7 loop
// iterations of a xorshift generator.

#include <benchmark/benchmark.h>

#include "bench/tools/wabt_plain.hpp"
#include "extensions-host/host_test_support.hpp"
#include "extensions-host/loading.hpp"
#include "extensions-host/program_thread.hpp"
#include "extensions-host/wasm/fixtures_test_support.hpp"

namespace {

using namespace morvik::extensions;

constexpr std::uint32_t k_iterations = 10'000'000;

const std::string k_work = R"((func $work (export "work") (param $n i32) (result i64)
    (local $x i64) (local $acc i64) (local $i i32)
    (local.set $x (i64.const 88172645463325252))
    (block $done (loop $again
      (br_if $done (i32.ge_u (local.get $i) (local.get $n)))
      (local.set $x (i64.xor (local.get $x) (i64.shl (local.get $x) (i64.const 13))))
      (local.set $x (i64.xor (local.get $x) (i64.shr_u (local.get $x) (i64.const 7))))
      (local.set $x (i64.xor (local.get $x) (i64.shl (local.get $x) (i64.const 17))))
      (local.set $acc (i64.add (local.get $acc) (local.get $x)))
      (local.set $i (i32.add (local.get $i) (i32.const 1)))
      (br $again)))
    (local.get $acc)))";

void BM_PlainWabtCall(benchmark::State& state) {
  morvik::bench::PlainModule module(morvik::wasm::testing::wat("(module " + k_work + ")"));
  for (auto _ : state) benchmark::DoNotOptimize(module.call("work", k_iterations));
}

void BM_RunActionWithLimits(benchmark::State& state) {
  HostLimits limits;
  limits.call_time = std::chrono::minutes(5);  // the cost of the checks does not depend on the deadline
  testing::HostFixture f(limits);
  f.install("bench.work", "Work",
            testing::guest_components({{.run_action = "(drop (call $work (i32.const 10000000))) "
                                                      "(call $ok_text (i32.const 64) (i32.const 4))",
                                        .extra = k_work}})
                .at(0));
  if (!load_extension(f.host, "bench.work")) {
    state.SkipWithError("the program did not load");
    return;
  }
  for (auto _ : state) {
    auto answer = run_program_action(*f.host, "bench.work", "work", std::nullopt, "{}");
    if (!answer) state.SkipWithError(answer.error().c_str());
  }
  (void)unload_extension(*f.host, "bench.work");
}

BENCHMARK(BM_PlainWabtCall)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_RunActionWithLimits)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
