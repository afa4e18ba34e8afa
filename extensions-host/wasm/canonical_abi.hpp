#pragma once
// Component values and the canonical ABI that carries them across the boundary between the host
// and a guest's core code: flattening into core values (through memory past 16 parameters or one
// result), the memory layout of every type, and lifting and lowering with the guest's memory and
// its reallocation function. Lifting checks everything it reads: bounds, alignment, UTF-8,
// characters, discriminants.

#include <cstdint>
#include <expected>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "extensions-host/wasm/component_types.hpp"
#include "extensions-host/wasm/engine.hpp"

namespace morvik::wasm::component {

struct Value;

// An allocator whose growth leaves new bytes as they are, so a buffer that is about to be filled (a
// file read into it) is not first filled with zeros.
template <class T>
struct GrowsUnfilled : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = GrowsUnfilled<U>;
  };
  GrowsUnfilled() = default;
  template <class U>
  GrowsUnfilled(const GrowsUnfilled<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// A case of a variant, an enum, an option (0 none, 1 some) or a result (0 ok, 1 error).
struct Case {
  std::uint32_t index = 0;
  std::vector<Value> payload;  // empty, or the one payload value
  friend bool operator==(const Case& a, const Case& b);
};

// A `list<u8>` a host function has already written into the memory of the program calling it
// (see abi::CallerBytes): lowering it into that memory hands over its place, with no copy.
struct Placed {
  Extern memory;
  std::uint32_t address = 0;
  std::uint32_t length = 0;
  bool operator==(const Placed&) const = default;
};

// One component value. Integers keep their bits (signed ones sign-extended); a `list<u8>` is held
// as bytes, or placed; records, tuples and other lists as their members.
struct Value {
  using Bytes = std::vector<std::uint8_t, GrowsUnfilled<std::uint8_t>>;
  using Members = std::vector<Value>;
  std::variant<bool, std::uint64_t, char32_t, std::string, Bytes, Members, Case, Placed> v;

  static Value integer(std::uint64_t n) { return {n}; }
  static Value text(std::string s) { return {std::move(s)}; }
  static Value bytes(Bytes b) { return {std::move(b)}; }
  static Value members(Members m) { return {std::move(m)}; }
  static Value case_of(std::uint32_t index) { return {Case{index, {}}}; }
  static Value case_of(std::uint32_t index, Value payload);
  static Value none() { return case_of(0); }
  static Value some(Value v) { return case_of(1, std::move(v)); }
  static Value ok() { return case_of(0); }
  static Value ok(Value v) { return case_of(0, std::move(v)); }
  static Value err(Value v) { return case_of(1, std::move(v)); }

  std::uint64_t as_integer() const { return std::get<std::uint64_t>(v); }
  const std::string& as_text() const { return std::get<std::string>(v); }
  const Bytes& as_bytes() const { return std::get<Bytes>(v); }
  const Members& as_members() const { return std::get<Members>(v); }
  const Case& as_case() const { return std::get<Case>(v); }
  bool operator==(const Value&) const = default;
};

inline bool operator==(const Case& a, const Case& b) { return a.index == b.index && a.payload == b.payload; }
inline Value Value::case_of(std::uint32_t index, Value payload) {
  Value out{Case{index, {}}};
  std::get<Case>(out.v).payload.push_back(std::move(payload));
  return out;
}

namespace abi {

inline constexpr std::size_t k_max_flat_params = 16;
inline constexpr std::size_t k_max_flat_results = 1;

// The core types a value of `type` flattens to.
std::vector<ValType> flatten(const ValueType& type);
std::uint32_t size_of(const ValueType& type);
std::uint32_t align_of(const ValueType& type);

// The core signature of a function of `sig`: lifted (the guest's export, called by the host) or
// lowered (the host's function, called by the guest).
FuncType core_signature(const FuncSig& sig, bool lift);

// What a canonical function of `sig` needs of the guest: a memory, and a reallocation function
// (whenever the host must hand strings, lists or spilled parameters over).
struct Needs {
  bool memory = false;
  bool realloc = false;
};
Needs needs(const FuncSig& sig, bool lift);

// The guest's memory and allocator. Every call of the allocator runs guest code under the store's
// limits; `reallocating` is told before and after, so that the guest cannot leave meanwhile.
struct Guest {
  Store& store;
  std::optional<Extern> memory;
  std::optional<Extern> realloc;
  bool* may_leave = nullptr;
};

// Lifting fails with an error (no trap) naming what was wrong; lowering fails when the guest's
// allocator fails or answers an unusable address.
std::expected<Value, CallError> lift_flat(Guest& guest, const ValueType& type, const std::vector<Val>& flat,
                                          std::size_t& at);
std::expected<Value, CallError> load(Guest& guest, const ValueType& type, std::uint32_t address);
std::expected<void, CallError> lower_flat(Guest& guest, const ValueType& type, const Value& value,
                                          std::vector<Val>& out);
std::expected<void, CallError> store(Guest& guest, const ValueType& type, const Value& value, std::uint32_t address);
// Asks the guest for `size` bytes aligned to `align`.
std::expected<std::uint32_t, CallError> allocate(Guest& guest, std::uint32_t align, std::uint32_t size);

// Whether `value` is of `type` (host values are checked before they are lowered).
bool fits(const ValueType& type, const Value& value);

class CallerScope;

// A byte list written straight into the memory of the program whose call of a host function is
// under way on this thread, so that a host function filling a large list (a file read into it)
// copies nothing. The space comes from the program's allocator with the checks of lowering (its
// address aligned and inside the memory); `value()` is the list, which lowers into that program's
// memory only. Outside a program's call (the host calling the function itself) there is none.
class CallerBytes {
 public:
  // `capacity` bytes from the calling program; none outside a program's call; or the allocator's
  // failure, which the call then ends with as it would have in lowering.
  static std::optional<std::expected<CallerBytes, std::string>> open(std::uint32_t capacity);

  // The space, valid until the next call into the program.
  std::uint8_t* data() const;
  std::uint32_t capacity() const { return capacity_; }
  // Moves the first `keep` bytes into a new space of `capacity` bytes.
  std::expected<void, std::string> grow(std::uint32_t capacity, std::uint32_t keep);
  // The first `length` bytes as the list.
  Value value(std::uint32_t length) const;

 private:
  CallerBytes(CallerScope& call, std::uint32_t address, std::uint32_t capacity)
      : call_(&call), address_(address), capacity_(capacity) {}
  std::expected<void, std::string> take(std::uint32_t capacity);
  CallerScope* call_;
  std::uint32_t address_;
  std::uint32_t capacity_;
};

// Makes `guest` the calling program for CallerBytes while it lives (the program's call of one host
// function), and the one before it again after. `failure()` is the allocator's error when it failed
// during the call.
class CallerScope {
 public:
  explicit CallerScope(Guest& guest);
  ~CallerScope();
  CallerScope(const CallerScope&) = delete;
  CallerScope& operator=(const CallerScope&) = delete;
  const std::optional<CallError>& failure() const { return failure_; }

 private:
  friend class CallerBytes;
  Guest& guest_;
  std::optional<CallError> failure_;
  CallerScope* previous_;
};

}  // namespace abi
}  // namespace morvik::wasm::component
