/*
 * Runs a small hand-written guest through the whole life of a component: compiling, checking
 * imports, instantiating, calling, serializing and loading again. Each test builds the component
 * from the same module text, and those that run it supply the `note` host function through a
 * linker, which is where they observe or disturb the call. The remaining tests cut or damage the
 * bytes and expect an error value instead of a crash. Running ties engine, store and instance
 * together, so that leaving its scope ends all three.
 */
#include "extensions-host/wasm/component.hpp"

#include <gtest/gtest.h>

#include "extensions-host/wasm/component_instance.hpp"
#include "extensions-host/wasm/fixtures_test_support.hpp"

namespace morvik::wasm::component {
namespace {

using K = ValueType::Kind;

// Lets memory grow without limit and caps tables at 100,000 entries, so that in these tests the
// store's limits do not get in the way.
struct Unlimited final : StoreLimiter {
  Outcome<bool, std::string> memory_growing(std::uint64_t, std::uint64_t) override { return true; }
  bool table_growing(std::uint64_t, std::uint64_t desired) override { return desired <= 100'000; }
  Outcome<std::uint64_t, std::string> epoch_deadline_reached() override { return std::uint64_t{1}; }
};

// Used by the fitting linker and by the wrong one alike, so that the parameter of `note` is the
// only thing in which the two differ.
ValueTypePtr error_cause() {
  return enum_type({"not-granted", "outside-scope", "not-found", "refused", "timed-out", "too-large", "failed"});
}
ValueTypePtr host_error() { return record_type({{"cause", error_cause()}, {"says", primitive(K::string)}}); }

// A component instantiated in a store of its own with plenty of fuel.
struct Running {
  Running(const Component& component, const Linker& linker) : store(engine, limits) {
    // Fuel is set before instantiation, so that it is there for any guest code run while the
    // instance is made.
    store.set_fuel(1'000'000);
    auto made = Instance::instantiate(store, component, linker);
    // A constructor cannot use the ASSERT macros, which return from the function, so a failed
    // instantiation is thrown and fails the test that way.
    if (!made) throw std::runtime_error(made.error().message);
    instance = std::move(*made);
  }
  // The order of these members matters. The store is constructed from the engine and the limits,
  // so they come first; destruction runs backwards, so the instance goes before the store it lives
  // in.
  std::shared_ptr<Engine> engine = std::make_shared<Engine>();
  Unlimited limits;
  Store store;
  std::unique_ptr<Instance> instance;
};

// The greeter's imports, with `note` doing what the test asks.
Linker greeter_linker(HostFunc note) {
  Linker linker;
  EXPECT_TRUE(linker.define_type("morvik:extension/types", "error-cause", error_cause()));
  EXPECT_TRUE(linker.define_type("morvik:extension/types", "host-error", host_error()));
  // The null pointer in the signature stands for no result, and a matching `note` answers with an
  // empty optional.
  EXPECT_TRUE(linker.define_func("morvik:extension/log", "note", FuncSig{{{"message", primitive(K::string)}}, nullptr},
                                 std::move(note)));
  return linker;
}

// A guest in the canonical ABI's names: a bump allocator, a start that notes a greeting and answers
// success (the address of a zeroed result), and the other exports of the world doing nothing.
constexpr std::string_view k_greeter = R"((module
  (import "morvik:extension/log" "note" (func $note (param i32 i32)))
  (memory (export "memory") 1)
  (global $heap (mut i32) (i32.const 1024))
  (func (export "cabi_realloc") (param i32 i32 i32 i32) (result i32)
    (local $r i32)
    (local.set $r (i32.and (i32.add (global.get $heap) (i32.sub (local.get 2) (i32.const 1)))
                           (i32.sub (i32.const 0) (local.get 2))))
    (global.set $heap (i32.add (local.get $r) (local.get 3)))
    (local.get $r))
  (func (export "morvik:extension/guest#start") (result i32) (call $note (i32.const 0) (i32.const 5)) (i32.const 512))
  (func (export "morvik:extension/guest#stop"))
  (func (export "morvik:extension/guest#run-action") (param i32 i32 i32 i32 i32 i32 i32) (result i32) (i32.const 0))
  (func (export "morvik:extension/guest#on-event") (param i32))
  (func (export "morvik:extension/guest#on-panel-message") (param i32 i32 i32 i32) (result i32) (i32.const 0))
  (data (i32.const 0) "hello")))";

// The guest's start passes address 0 and length 5 to `note`, where its data segment put "hello".
// It then answers 512, an address between that text and the heap at 1024 which nothing writes, so
// the result read there is all zeros and means success without a payload.
TEST(Component, AComponentMadeByTheToolchainLinksAndRuns) {
  const auto bytes = testing::component(k_greeter);
  auto compiled = Component::compile(bytes);
  ASSERT_TRUE(compiled) << compiled.error();
  const auto& type = compiled->type();
  ASSERT_EQ(type.imports.size(), 2u);
  EXPECT_EQ(type.imports[0].first, "morvik:extension/types");
  EXPECT_EQ(type.imports[1].first, "morvik:extension/log");
  const auto guest = type.exports.at("morvik:extension/guest");
  for (const char* name : {"start", "stop", "run-action", "on-event", "on-panel-message"})
    EXPECT_TRUE(guest.instance->exports.contains(name)) << name;

  std::vector<std::string> notes;
  const Linker linker =
      greeter_linker([&](std::vector<Value>& args) -> std::expected<std::optional<Value>, std::string> {
        notes.push_back(args.at(0).as_text());
        return std::nullopt;
      });
  const auto linked = linker.check_imports(*compiled);
  ASSERT_TRUE(linked) << linked.error();

  Running run(*compiled, linker);
  auto start = run.instance->func("morvik:extension/guest", "start");
  ASSERT_TRUE(start) << "no start";
  const auto answer = run.instance->call(*start, {});
  ASSERT_TRUE(answer) << answer.error().message;
  // Two layers are unwrapped: the call that may have failed, then the value that a function
  // without a result would not have.
  EXPECT_EQ(**answer, Value::ok());
  EXPECT_EQ(notes, std::vector<std::string>{"hello"});

  // The same names and types again, but `note` takes a u32. The refusal must name the function and
  // print both signatures, the one offered first.
  Linker wrong;
  ASSERT_TRUE(wrong.define_type("morvik:extension/types", "error-cause", error_cause()));
  ASSERT_TRUE(wrong.define_type("morvik:extension/types", "host-error", host_error()));
  ASSERT_TRUE(wrong.define_func("morvik:extension/log", "note", FuncSig{{{"message", primitive(K::u32)}}, nullptr},
                                [](auto&) { return std::optional<Value>(); }));
  const auto refused = wrong.check_imports(*compiled);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "`morvik:extension/log/note` has the type func(message: u32) where func(message: string) is expected");
}

// A cut that ends between two sections leaves a smaller component, which may well be whole; any
// other is refused in words, and none is read past its end.
TEST(Component, EveryCutOfAComponentReadsOrIsRefusedInWords) {
  const auto bytes = testing::component(k_greeter);
  std::size_t refused = 0;
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    const auto read = Component::compile(std::span(bytes).first(cut));
    if (read) continue;
    ++refused;
    // Reader::fail() appends the position, so finding it shows that the cut was noticed while
    // reading the bytes and not by some later stage.
    EXPECT_NE(read.error().find("(at byte "), std::string::npos) << cut << ": " << read.error();
  }
  // Guards the loop above against passing emptily: if nearly every cut were accepted, it would
  // have checked almost nothing.
  EXPECT_GT(refused, bytes.size() * 9 / 10);
  EXPECT_FALSE(Component::compile(std::span(bytes).first(bytes.size() - 1)));
  const std::vector<std::uint8_t> core = {0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00};
  // The position is 8 because preamble() takes both groups of four bytes before it compares the
  // version.
  EXPECT_EQ(Component::compile(core).error(), "this is a core module, not a component (at byte 8)");
}

TEST(Component, TheCompiledFormLoadsAgainAndAnyDamageIsRefused) {
  auto compiled = Component::compile(testing::component(k_greeter));
  ASSERT_TRUE(compiled) << compiled.error();
  const auto form = compiled->serialize();
  auto again = Component::load(form);
  ASSERT_TRUE(again) << again.error();
  // Loading and serializing again must give identical bytes, so nothing is lost or reordered on
  // the way.
  EXPECT_EQ(again->serialize(), form);
  EXPECT_EQ(again->type().exports.size(), compiled->type().exports.size());

  auto flipped = form;
  // One flipped bit in the middle is enough for the digest to disagree, and the exact message
  // shows that this check refused it.
  flipped[flipped.size() / 2] ^= 0x40;
  EXPECT_EQ(Component::load(flipped).error(), "its digest does not agree with its content");
  EXPECT_FALSE(Component::load(std::span(form).first(form.size() - 1)));
  EXPECT_FALSE(Component::load(std::span(form).first(40)));
}

// A lifted function cannot be entered again while it runs: a host function that calls back into
// the component it was called from meets a trap.
TEST(Component, AComponentInstanceCannotBeEnteredWhileItsCallRuns) {
  auto compiled = Component::compile(testing::component(k_greeter));
  ASSERT_TRUE(compiled) << compiled.error();
  // Captured by reference in the host function below, because the instance does not exist until
  // the linker has been built and used. It has to be set before the first call, as `note` follows
  // it.
  Instance* running = nullptr;
  std::optional<CallError> inner;
  const Linker linker = greeter_linker([&](std::vector<Value>&) -> std::expected<std::optional<Value>, std::string> {
    auto again = running->call(*running->func("morvik:extension/guest", "start"), {});
    if (!again) inner = again.error();
    // Failing on purpose makes the outer call fail too, with this text as its message. That keeps
    // the inner trap, saved in `inner`, apart from the outer error.
    return std::unexpected(std::string("called back"));
  });
  Running run(*compiled, linker);
  running = run.instance.get();
  const auto outer = running->call(*running->func("morvik:extension/guest", "start"), {});
  ASSERT_FALSE(outer);
  EXPECT_EQ(outer.error().message, "called back");
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->kind, CallError::Kind::trap);
  EXPECT_EQ(inner->message, "cannot enter component instance");
  // The outer call ended in an error, so this also shows that the mark of a running call is
  // cleared on failure and not just on a normal return.
  EXPECT_TRUE(running->call(*running->func("morvik:extension/guest", "stop"), {})) << "and it may be entered after";
}

// An instance's nested components know the scope they were defined in; an ended instance still
// lets go of everything it made, its functions (and the host functions they call) included.
TEST(Component, AnEndedInstanceKeepsNothingItMade) {
  auto compiled = Component::compile(testing::component(k_greeter));
  ASSERT_TRUE(compiled) << compiled.error();
  // The lambda below holds a copy, so the use count tells whether the host function still exists
  // anywhere.
  auto token = std::make_shared<int>(0);
  // A weak pointer, as a shared one would itself keep the function alive and defeat the test.
  std::weak_ptr<Func> start;
  {
    // The linker is inside the block as well, since it also holds the host function. Only once
    // both it and `run` are gone can the count fall back to 1, the test's own `token`.
    const Linker linker = greeter_linker(
        [token](std::vector<Value>&) -> std::expected<std::optional<Value>, std::string> { return std::nullopt; });
    Running run(*compiled, linker);
    start = run.instance->func("morvik:extension/guest", "start");
    ASSERT_FALSE(start.expired());
  }
  EXPECT_TRUE(start.expired());
  EXPECT_EQ(token.use_count(), 1) << "the host function went with the instance";
}

}  // namespace
}  // namespace morvik::wasm::component
