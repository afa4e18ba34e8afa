#pragma once
// The core WebAssembly engine of extension programs: it validates WebAssembly 2.0 modules, rewrites
// each one once so that it can be metered (fuel charged per straight-line run, the epoch looked at
// whenever a slice of fuel is spent, `memory.grow` and `table.grow` asked of a limiter, large frames
// counted against a stack budget), and instantiates and calls rewritten modules in stores.
//
// The interpreter underneath is wabt's; none of its headers reach past engine.cpp, which its
// headers make a C++17 unit: this header is C++17 too (no std::expected, no std::span). A store, and
// everything made in it, is used by one thread at a time; only `Engine::increment_epoch` and
// `Engine::epoch` may be called from anywhere.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace morvik::wasm {

// A value or the error that stands in its place.
template <class T, class E>
class Outcome {
 public:
  Outcome(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  static Outcome failure(E error) { return Outcome(std::in_place_index<1>, std::move(error)); }
  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const E& error() const { return std::get<1>(v_); }
  E& error() { return std::get<1>(v_); }

 private:
  template <std::size_t I, class V>
  Outcome(std::in_place_index_t<I> i, V&& v) : v_(i, std::forward<V>(v)) {}
  std::variant<T, E> v_;
};

// Success without a value, or the error.
template <class E>
class Outcome<void, E> {
 public:
  Outcome() = default;
  static Outcome failure(E error) {
    Outcome o;
    o.error_ = std::move(error);
    return o;
  }
  bool has_value() const { return !error_.has_value(); }
  explicit operator bool() const { return has_value(); }
  const E& error() const { return *error_; }

 private:
  std::optional<E> error_;
};

enum class ValType : std::uint8_t { i32, i64, f32, f64, v128, funcref, externref };

// One core value. Integers and floats keep their bits in `lo` (v128 uses `hi` too); a reference
// is a handle of its store, or `k_null_ref`.
struct Val {
  ValType type = ValType::i32;
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;

  static Val i32(std::uint32_t v) { return {ValType::i32, v, 0}; }
  static Val i64(std::uint64_t v) { return {ValType::i64, v, 0}; }
  std::uint32_t as_u32() const { return static_cast<std::uint32_t>(lo); }
  std::uint64_t as_u64() const { return lo; }
  bool operator==(const Val& o) const { return type == o.type && lo == o.lo && hi == o.hi; }
};
inline constexpr std::uint64_t k_null_ref = ~std::uint64_t{0};

struct FuncType {
  std::vector<ValType> params;
  std::vector<ValType> results;
  bool operator==(const FuncType& o) const { return params == o.params && results == o.results; }
};

enum class ExternKind : std::uint8_t { func, table, memory, global };

// Something a store holds that an instance may import or export.
struct Extern {
  ExternKind kind = ExternKind::func;
  std::size_t handle = 0;
  bool operator==(const Extern& o) const { return kind == o.kind && handle == o.handle; }
};

struct ImportDecl {
  std::string module;
  std::string name;
  ExternKind kind = ExternKind::func;
};

struct ExportDecl {
  std::string name;
  ExternKind kind = ExternKind::func;
};

// Why a call, or an instantiation, did not finish.
struct CallError {
  enum class Kind {
    trap,         // the guest faulted (`message` is the interpreter's description of the fault)
    out_of_fuel,  // the call used up the fuel it was given
    error,        // the host stopped it: a limiter, the deadline callback or a host function
  };
  Kind kind = Kind::trap;
  std::string message;
};

// The description of the engine that compiled modules depend on: the interpreter's version, the
// rewrite's version and the features, as bytes. Any change to one of them changes it.
std::string engine_fingerprint();

// Checks a core module against WebAssembly 2.0: the text of the first problems the validator found,
// naming their byte offsets, or nothing. Later proposals (threads, exceptions, tail calls, memory64,
// multiple memories…) are refused in the validator's own words.
Outcome<void, std::string> validate_module(const std::uint8_t* wasm, std::size_t size);

// A core module validated and rewritten for metering. Cheap to copy; immutable; shared between
// threads freely.
class CompiledModule {
 public:
  // Validates `wasm` and rewrites it. Fails with the validator's text.
  static Outcome<CompiledModule, std::string> compile(const std::uint8_t* wasm, std::size_t size);
  // A module this engine rewrote earlier, from what `compiled_bytes` gave: read and validated again,
  // and refused when it is not what the rewrite makes.
  static Outcome<CompiledModule, std::string> load(const std::uint8_t* compiled, std::size_t size);

  // The rewritten module with what the engine needs to instantiate it again.
  const std::vector<std::uint8_t>& compiled_bytes() const;
  // The module's own imports (the rewrite's are not listed), in order, and its exports.
  const std::vector<ImportDecl>& imports() const;
  const std::vector<ExportDecl>& exports() const;

  struct Data;
  const Data& data() const { return *data_; }

 private:
  explicit CompiledModule(std::shared_ptr<const Data> data) : data_(std::move(data)) {}
  std::shared_ptr<const Data> data_;
};

// The engine all stores of the process share. Its epoch is a counter that a clock advances; each
// store compares it with its own deadline whenever a slice of fuel is spent.
class Engine {
 public:
  void increment_epoch() noexcept { epoch_.fetch_add(1, std::memory_order_relaxed); }
  std::uint64_t epoch() const noexcept { return epoch_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> epoch_{0};
};

// What a store asks of its owner while guest code runs, on the store's thread.
class StoreLimiter {
 public:
  virtual ~StoreLimiter() = default;
  // A linear memory grows from `current` to `desired` bytes (a memory being made starts at 0):
  // true allows it, false makes the growth fail quietly, an error stops the running call.
  virtual Outcome<bool, std::string> memory_growing(std::uint64_t current, std::uint64_t desired) = 0;
  // A table grows from `current` to `desired` elements: true allows it, false makes it fail.
  virtual bool table_growing(std::uint64_t current, std::uint64_t desired) = 0;
  // The engine's epoch reached the store's deadline: go on for that many more ticks, or stop the
  // running call with the error.
  virtual Outcome<std::uint64_t, std::string> epoch_deadline_reached() = 0;
};

// Counted in every store: instances, tables and memories made in it.
inline constexpr std::size_t k_max_instances = 64;
inline constexpr std::size_t k_max_tables = 64;
inline constexpr std::size_t k_max_memories = 8;

// A host function: given the parameters, it writes the results (already sized to the type) or
// stops the call with an error. It may call back into the store.
using HostFunction = std::function<Outcome<void, CallError>(const std::vector<Val>& params, std::vector<Val>& results)>;

// Instances, memories, tables, globals and host functions of one program, with its fuel, epoch
// deadline and limiter. Not thread-safe: one thread at a time.
class Store {
 public:
  Store(std::shared_ptr<const Engine> engine, StoreLimiter& limiter);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Gives the store `fuel` units for what runs next (the rest of an earlier allowance is dropped).
  void set_fuel(std::uint64_t fuel);
  // Fuel not yet used.
  std::uint64_t fuel() const;
  // The deadline is `ticks` epochs after the engine's present one.
  void set_epoch_deadline(std::uint64_t ticks);

  Extern host_function(FuncType type, HostFunction function);

  // Instantiates `module` with `imports` given in the order of its own imports, each checked against
  // the module's type. The limits hold here too: the counts above, and every memory and table the
  // module makes is put to the limiter first. Start functions run under the store's fuel.
  Outcome<std::size_t, CallError> instantiate(const CompiledModule& module, const std::vector<Extern>& imports);
  // An export of an instance made here, by name.
  std::optional<Extern> instance_export(std::size_t instance, std::string_view name) const;

  // Calls a function of this store; `results` is resized to its results.
  // May be called from inside a host function (the guest's stack goes on from where it is).
  Outcome<void, CallError> call(Extern function, const std::vector<Val>& params, std::vector<Val>& results);

  std::optional<FuncType> function_type(Extern function) const;

  // A memory's bytes: its first byte and its size. Good until guest code runs again (growth may
  // move them); none for anything but a memory of this store.
  std::pair<std::uint8_t*, std::size_t> memory(Extern memory);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace morvik::wasm
