// Handing 4 MiB of bytes to a component and taking them back: lowering a list<u8> into the
// guest's memory (its allocator called) and lifting the list the guest answers, which is the same
// one. The baseline in the same run is one memcpy of 4 MiB between two buffers. Handing bytes over
// and back cannot take fewer than two copies over three buffers (the host's bytes into the guest's
// memory, the guest's memory into the bytes the host gets back): the third benchmark is that floor,
// with no guest, so the distance between it and ours is what the canonical ABI and the guest's
// allocator add. Figures come from the dev build (build/dev/bench/bench_component_lists); read the
// CPU column on a busy machine.

#include <benchmark/benchmark.h>

#include <cstring>

#include "extensions-host/wasm/component_instance.hpp"
#include "extensions-host/wasm/fixtures_test_support.hpp"

namespace {

using namespace morvik::wasm;
using namespace morvik::wasm::component;

constexpr std::size_t k_size = std::size_t{4} << 20;

struct Unlimited final : StoreLimiter {
  Outcome<bool, std::string> memory_growing(std::uint64_t, std::uint64_t) override { return true; }
  bool table_growing(std::uint64_t, std::uint64_t) override { return true; }
  Outcome<std::uint64_t, std::string> epoch_deadline_reached() override { return std::uint64_t{1}; }
};

const char* k_wit = R"(package morvik:bench;
interface lists { echo: func(v: list<u8>) -> list<u8>; }
world lists-world { export lists; }
)";

// The allocator gives the same place every time, grown once to hold 4 MiB.
const char* k_wat = R"((module
  (memory (export "memory") 1)
  (func (export "cabi_realloc") (param i32 i32 i32 i32) (result i32)
    (if (i32.lt_u (memory.size) (i32.const 80)) (then (drop (memory.grow (i32.const 80)))))
    (i32.const 1024))
  (func (export "morvik:bench/lists#echo") (param $at i32) (param $n i32) (result i32)
    (i32.store (i32.const 16) (local.get $at))
    (i32.store (i32.const 20) (local.get $n))
    (i32.const 16)))
)";

void BM_Memcpy4MiB(benchmark::State& state) {
  std::vector<std::uint8_t> from(k_size, 7), to(k_size);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), k_size);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * k_size));
}

void BM_TwoCopiesOverThreeBuffers4MiB(benchmark::State& state) {
  std::vector<std::uint8_t> from(k_size, 7), guest(k_size + 1024);
  for (auto _ : state) {
    std::memcpy(guest.data() + 1024, from.data(), k_size);
    std::vector<std::uint8_t> back(guest.begin() + 1024, guest.end());
    benchmark::DoNotOptimize(back.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * k_size));
}

void BM_LowerThenLift4MiB(benchmark::State& state) {
  const auto bytes = testing::components({{.wat = k_wat, .world = "lists-world", .wit = k_wit}}).at(0);
  auto compiled = Component::compile(bytes);
  if (!compiled) {
    state.SkipWithError(compiled.error().c_str());
    return;
  }
  auto engine = std::make_shared<Engine>();
  Unlimited limits;
  Store store(engine, limits);
  store.set_fuel(std::uint64_t{1} << 62);
  Linker linker;
  auto instance = Instance::instantiate(store, *compiled, linker);
  auto echo = (*instance)->func("morvik:bench/lists", "echo");
  const std::vector<Value> args = {Value::bytes(Value::Bytes(k_size, 7))};
  for (auto _ : state) {
    auto back = (*instance)->call(*echo, args);
    if (!back || (*back)->as_bytes().size() != k_size) state.SkipWithError("the list did not come back");
    benchmark::DoNotOptimize(back);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * k_size));
}

BENCHMARK(BM_Memcpy4MiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TwoCopiesOverThreeBuffers4MiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LowerThenLift4MiB)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
