/*
 * Runs small modules written as WebAssembly text through the engine and pins down what it accepts,
 * what it charges and how a call ends when a limit is hit. The usual path is text through wat to
 * bytes, bytes through compile to a module, the module into a Store, and then calls of its
 * exports. The store turns to its limiter when a memory or table is made or grown and when an
 * epoch deadline passes, so the tests steer it through TestLimiter's fields and read the count
 * back from there. Limits that should hold for a module's first memory must be set before it is
 * instantiated.
 */
#include "extensions-host/wasm/engine.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "extensions-host/wasm/fixtures_test_support.hpp"

namespace morvik::wasm {
namespace {

using testing::wat;

Outcome<CompiledModule, std::string> compile(const std::vector<std::uint8_t>& wasm) {
  return CompiledModule::compile(wasm.data(), wasm.size());
}
Outcome<void, std::string> validate(const std::vector<std::uint8_t>& wasm) {
  return validate_module(wasm.data(), wasm.size());
}

struct TestLimiter final : StoreLimiter {
  std::uint64_t limit = std::uint64_t{64} << 20;
  std::uint64_t used = 0;
  // Asked once a deadline has passed: a number lets the guest run on, a failure stops it.
  std::function<Outcome<std::uint64_t, std::string>()> deadline = [] { return std::uint64_t{1}; };

  Outcome<bool, std::string> memory_growing(std::uint64_t current, std::uint64_t desired) override {
    // Takes out this memory's old size before adding the new one, so other memories stay counted.
    // Growing from 1 to 4 pages with used at 65536 gives 0 + 262144. The comparison keeps the
    // unsigned subtraction from wrapping.
    const std::uint64_t total = (used > current ? used - current : 0) + desired;
    // Returns before used is written, so a refused growth leaves the count alone. A total equal to
    // the limit passes.
    if (total > limit) return Outcome<bool, std::string>::failure("over its memory limit");
    used = total;
    return true;
  }
  bool table_growing(std::uint64_t, std::uint64_t desired) override { return desired <= 100'000; }
  Outcome<std::uint64_t, std::string> epoch_deadline_reached() override { return deadline(); }
};

// One module in a store of its own, ready to call by export name.
struct Fixture {
  // Instantiates right away, under the limiter's default 64 MiB; what a test later sets on the
  // limiter applies only to growth after that.
  explicit Fixture(std::string_view text, std::vector<Extern> imports = {})
      : store(engine, limiter), module(compile(wat(text)).value()) {
    store.set_fuel(std::uint64_t{1} << 40);
    instance = store.instantiate(module, imports).value();
  }

  // Hands the store an empty result vector, which it sizes to the function's results, so callers
  // can read at(0) after a success.
  std::expected<std::vector<Val>, CallError> call(std::string_view name, std::vector<Val> params = {}) {
    const Extern f = store.instance_export(instance, name).value();
    std::vector<Val> results;
    if (auto done = store.call(f, params, results); !done) return std::unexpected(done.error());
    return results;
  }

  // Members are built in this order, and store takes engine and limiter in its initializer, so
  // both must stay above it. The store goes on using this very limiter object, which is why tests
  // can change its fields between calls.
  std::shared_ptr<Engine> engine = std::make_shared<Engine>();
  TestLimiter limiter;
  Store store;
  CompiledModule module;
  std::size_t instance = 0;
};

TEST(WasmEngine, AcceptsWebAssembly20AndRefusesLaterProposalsInTheValidatorsWords) {
  struct Case {
    std::string_view label;
    std::string_view text;
    // Lets wat2wasm assemble the proposal's syntax, so that the refusal under test comes from the
    // engine and not from the assembler.
    std::string_view flags;
    bool valid;
  };
  const Case cases[] = {
      {"simd, bulk memory, reference types, multiple values",
       R"((module (memory 1) (table 1 funcref)
            (func (export "f") (result v128 i32) v128.const i32x4 1 2 3 4 i32.const 0)
            (func (param i32) local.get 0 i32.const 0 i32.const 1 memory.fill)
            (func (result externref) ref.null extern)))",
       "", true},
      {"threads", "(module (memory 1 1 shared))", "--enable-threads", false},
      {"tail calls", "(module (func $f return_call $f))", "--enable-tail-call", false},
      {"exceptions", "(module (tag $t) (func (throw $t)))", "--enable-exceptions", false},
      {"memory64", "(module (memory i64 1))", "--enable-memory64", false},
      {"multiple memories", "(module (memory 1) (memory 1))", "--enable-multi-memory", false},
  };
  for (const auto& c : cases) {
    const auto verdict = validate(wat(c.text, c.flags));
    EXPECT_EQ(verdict.has_value(), c.valid) << c.label << (verdict ? "" : ": " + verdict.error());
    if (!c.valid && !verdict) {
      // A refusal must say at which byte the validator stopped.
      EXPECT_NE(verdict.error().find("(at byte "), std::string::npos) << verdict.error();
    }
    // Compiling must agree with validating: an accepted module also has to get through compile,
    // and a refused one must not slip past it.
    EXPECT_EQ(compile(wat(c.text, c.flags)).has_value(), c.valid) << c.label;
  }
  // Six bytes are fewer than the eight of a binary module's header; the empty vector after it
  // covers a length of zero, where data() may be null.
  const std::vector<std::uint8_t> truncated = {0x00, 0x61, 0x73, 0x6d, 0x01, 0x00};
  EXPECT_FALSE(validate(truncated));
  EXPECT_FALSE(validate({}));
}

// Measures what a call costs, then repeats it with exactly that much and with one unit less. The
// three exports cover recursion, a loop and straight-line code, so a charge that is off by one in
// any of these shapes shows up.
TEST(WasmEngine, FuelIsExactAtTheBoundary) {
  const std::string_view text = R"((module
    (func $fib (export "fib") (param i32) (result i32)
      (if (result i32) (i32.lt_u (local.get 0) (i32.const 2))
        (then (local.get 0))
        (else (i32.add (call $fib (i32.sub (local.get 0) (i32.const 1)))
                       (call $fib (i32.sub (local.get 0) (i32.const 2)))))))
    (func (export "count") (param $n i32) (result i32) (local $i i32)
      (block $out (loop $l
        (br_if $out (i32.ge_u (local.get $i) (local.get $n)))
        (local.set $i (i32.add (local.get $i) (i32.const 1)))
        (br $l)))
      local.get $i)
    (func (export "straight") (result i32) i32.const 1 i32.const 2 i32.add))
  )";
  struct Case {
    std::string_view name;
    std::uint32_t arg;
    bool takes_arg;
  };
  for (const Case& c : {Case{"fib", 15, true}, Case{"count", 250'000, true}, Case{"straight", 0, false}}) {
    Fixture f(text);
    const std::vector<Val> args = c.takes_arg ? std::vector<Val>{Val::i32(c.arg)} : std::vector<Val>{};
    const std::uint64_t plenty = std::uint64_t{1} << 40;
    f.store.set_fuel(plenty);
    const auto first = f.call(c.name, args);
    ASSERT_TRUE(first) << c.name;
    // The cost is what is gone from the tank. The repeats below rely on the same call costing the
    // same again in the same store.
    const std::uint64_t needed = plenty - f.store.fuel();
    ASSERT_GT(needed, 0u) << c.name;

    // set_fuel replaces what was left instead of adding to it, otherwise the check for zero fuel
    // below could not hold.
    f.store.set_fuel(needed);
    const auto exact = f.call(c.name, args);
    ASSERT_TRUE(exact) << c.name << " with exactly " << needed;
    EXPECT_EQ(exact->at(0), first->at(0)) << c.name;
    EXPECT_EQ(f.store.fuel(), 0u) << c.name;

    f.store.set_fuel(needed - 1);
    const auto short_by_one = f.call(c.name, args);
    ASSERT_FALSE(short_by_one) << c.name << " with " << needed - 1;
    EXPECT_EQ(short_by_one.error().kind, CallError::Kind::out_of_fuel) << c.name;
  }
}

TEST(WasmEngine, TheEpochDeadlineAsksTheOwnerWhetherAnEndlessLoopGoesOn) {
  Fixture f(R"((module (func (export "spin") (loop $l (br $l)))))");
  std::atomic<bool> stop{false};
  // The guest's loop keeps the test thread busy inside call, so the epoch has to be moved from
  // another thread.
  std::thread clock([&] {
    while (!stop) {
      f.engine->increment_epoch();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  int asked = 0;
  // The first four questions let the loop go on and the fifth ends it, which is why asked must be
  // 5 at the end.
  f.limiter.deadline = [&]() -> Outcome<std::uint64_t, std::string> {
    if (++asked < 5) return std::uint64_t{1};
    return Outcome<std::uint64_t, std::string>::failure("out of time");
  };
  f.store.set_epoch_deadline(1);
  const auto spun = f.call("spin");
  // The clock is stopped and joined before the first ASSERT: a failed ASSERT returns from the
  // test, and destroying a thread that is still joinable terminates the process.
  stop = true;
  clock.join();
  ASSERT_FALSE(spun);
  // The owner's refusal is an error carrying its own message, not a trap.
  EXPECT_EQ(spun.error().kind, CallError::Kind::error);
  EXPECT_EQ(spun.error().message, "out of time");
  EXPECT_EQ(asked, 5);
}

TEST(WasmEngine, MemoryGrowthIsPutToTheLimiterAtInstantiationAndAtEveryGrow) {
  const std::string_view text = R"((module (memory 1 100)
    (func (export "grow") (param i32) (result i32) (memory.grow (local.get 0)))))";
  Fixture f(text);
  // Four pages; the one page made at instantiation is already in the count.
  f.limiter.limit = 4 * 65536;
  EXPECT_EQ(f.limiter.used, 65536u);
  // memory.grow answers the old size in pages: 1 + 3 = 4 pages is 262144 bytes, exactly the limit.
  EXPECT_EQ(f.call("grow", {Val::i32(3)})->at(0).as_u32(), 1u) << "up to exactly the limit";
  EXPECT_EQ(f.limiter.used, 4u * 65536);
  // 4 + 200 pages exceed the declared 100, so the guest gets -1 and the call succeeds. Had the
  // limiter's refusal come into play, the call would have failed as the next one does.
  EXPECT_EQ(f.call("grow", {Val::i32(200)})->at(0).as_u32(), 0xffffffffu) << "past the declared maximum";
  // Five pages are within the declared maximum but over the limiter's four, and that ends the call
  // instead of answering -1.
  const auto over = f.call("grow", {Val::i32(1)});
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, CallError::Kind::error);
  EXPECT_EQ(over.error().message, "over its memory limit");
  EXPECT_EQ(f.limiter.used, 4u * 65536) << "a refused growth leaves the count";

  auto engine = std::make_shared<Engine>();
  TestLimiter small;
  // Set before instantiation, as the module's first memory is itself put to the limiter: 2 pages
  // are 131072 bytes against 65536.
  small.limit = 65536;
  Store store(engine, small);
  const auto too_big = store.instantiate(compile(wat("(module (memory 2))")).value(), {});
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error().message, "over its memory limit");
}

TEST(WasmEngine, TableGrowthStopsAtOneHundredThousandElementsWithoutATrap) {
  Fixture f(R"((module (table 0 funcref)
    (func (export "grow") (param i32) (result i32) (table.grow 0 (ref.null func) (local.get 0)))))");
  EXPECT_EQ(f.call("grow", {Val::i32(100'000)})->at(0).as_u32(), 0u);
  EXPECT_EQ(f.call("grow", {Val::i32(1)})->at(0).as_u32(), 0xffffffffu);
  // Growing by nothing answers the present size, which shows that the refused growth left the
  // table as it was.
  EXPECT_EQ(f.call("grow", {Val::i32(0)})->at(0).as_u32(), 100'000u);

  auto engine = std::make_shared<Engine>();
  TestLimiter limiter;
  Store store(engine, limiter);
  // The cap holds for a table's initial size too, and there it fails the instantiation.
  EXPECT_FALSE(store.instantiate(compile(wat("(module (table 100001 funcref))")).value(), {}));
}

TEST(WasmEngine, AStoreHoldsAtMostEightMemories) {
  auto engine = std::make_shared<Engine>();
  TestLimiter limiter;
  Store store(engine, limiter);
  const auto module = compile(wat("(module (memory 1))")).value();
  // Eight one-page memories come to 512 KiB, far below the limiter's 64 MiB, so the ninth is
  // refused for the number of memories and not for their bytes.
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(store.instantiate(module, {})) << i;
  const auto ninth = store.instantiate(module, {});
  ASSERT_FALSE(ninth);
  EXPECT_EQ(ninth.error().message, "it would make more than 8 memories");
}

TEST(WasmEngine, DeepRecursionIsAFaultAndTheStoreCarriesOn) {
  std::string many_locals;
  for (int i = 0; i < 2000; ++i) many_locals += " i64";
  // This raw string ends at the first parenthesis followed by a quote, so its text stops at
  // "(local"; the piece after many_locals begins with the closing parenthesis, giving "(local i64
  // i64 ...)". With 2000 locals a frame of $large holds 16000 bytes of them, against a single i32
  // for $small.
  Fixture f(R"((module
    (func $small (export "small") (param i32) (result i32)
      (call $small (i32.add (local.get 0) (i32.const 1))))
    (func $large (export "large") (param i32) (result i32) (local)" +
            many_locals + R"()
      (call $large (i32.add (local.get 0) (i32.const 1))))
    (func (export "fine") (result i32) i32.const 7)))");
  for (std::string_view name : {"small", "large"}) {
    const auto fault = f.call(name, {Val::i32(0)});
    ASSERT_FALSE(fault) << name;
    EXPECT_EQ(fault.error().kind, CallError::Kind::trap) << name;
    EXPECT_EQ(fault.error().message, "call stack exhausted") << name;
    // Called in the same store right after the fault, to show that the stack is usable again.
    EXPECT_EQ(f.call("fine")->at(0).as_u32(), 7u) << name;
  }
}

TEST(WasmEngine, HostFunctionsMayCallBackIntoTheGuestAndStopIt) {
  auto engine = std::make_shared<Engine>();
  TestLimiter limiter;
  Store store(engine, limiter);
  store.set_fuel(1'000'000);
  // The host function must exist before the instance that imports it, yet it calls an export of
  // that instance. So it captures this by reference, and it is filled in after instantiation,
  // before the first call to "outer".
  std::optional<Extern> twice;
  using Done = Outcome<void, CallError>;
  const Extern host = store.host_function({{ValType::i32}, {ValType::i32}}, [&](const auto& params, auto& results) {
    if (params[0].as_u32() == 0) return Done::failure(CallError{CallError::Kind::error, "zero"});
    std::vector<Val> out;
    // Passes a failure of the inner guest call on unchanged, so the outer call ends with it too.
    if (auto done = store.call(*twice, params, out); !done) return done;
    results[0] = Val::i32(out[0].as_u32() + 1);
    return Done();
  });
  const auto module = compile(wat(R"((module (import "host" "f" (func $f (param i32) (result i32)))
    (func (export "twice") (param i32) (result i32) (i32.mul (local.get 0) (i32.const 2)))
    (func (export "outer") (param i32) (result i32) (i32.add (call $f (local.get 0)) (i32.const 100)))))"))
                          .value();
  const auto instance = store.instantiate(module, std::vector<Extern>{host}).value();
  twice = store.instance_export(instance, "twice");
  std::vector<Val> out(1);
  ASSERT_TRUE(store.call(*store.instance_export(instance, "outer"), std::vector<Val>{Val::i32(5)}, out));
  // 5 doubled by the guest is 10, the host adds 1, and "outer" adds 100.
  EXPECT_EQ(out[0].as_u32(), 111u);
  const auto stopped = store.call(*store.instance_export(instance, "outer"), std::vector<Val>{Val::i32(0)}, out);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind, CallError::Kind::error);
  EXPECT_EQ(stopped.error().message, "zero");
}

TEST(WasmEngine, TheCompiledFormLoadsAgainAndNothingElseDoes) {
  const auto module = compile(wat(R"((module (func (export "f") (result i32) i32.const 42)))")).value();
  const std::vector<std::uint8_t> bytes(module.compiled_bytes().begin(), module.compiled_bytes().end());
  auto again = CompiledModule::load(bytes.data(), bytes.size());
  ASSERT_TRUE(again) << again.error();
  auto engine = std::make_shared<Engine>();
  TestLimiter limiter;
  Store store(engine, limiter);
  store.set_fuel(1000);
  const auto instance = store.instantiate(*again, {}).value();
  std::vector<Val> out(1);
  ASSERT_TRUE(store.call(*store.instance_export(instance, "f"), {}, out));
  EXPECT_EQ(out[0].as_u32(), 42u);

  // Cuts near the start, just past the first eight bytes, and one byte short of the whole; each
  // must be refused.
  for (std::size_t cut : {std::size_t{3}, std::size_t{9}, bytes.size() - 1}) {
    EXPECT_FALSE(CompiledModule::load(bytes.data(), cut)) << cut;
  }
  // Puts the compiled form's own first eight bytes before the assembler's output for the same
  // text: a right beginning must not be enough to load a module.
  std::vector<std::uint8_t> plain = {bytes.begin(), bytes.begin() + 8};
  const auto original = wat(R"((module (func (export "f") (result i32) i32.const 42)))");
  plain.insert(plain.end(), original.begin(), original.end());
  EXPECT_FALSE(CompiledModule::load(plain.data(), plain.size())) << "a module that was not rewritten";
}

}  // namespace
}  // namespace morvik::wasm
