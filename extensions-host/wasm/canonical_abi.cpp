/*
 * Converts component values to and from a guest's core values and linear memory, following one
 * layout. flatten, align_of and size_of give the shape of a type; lift_flat and load read a value
 * out of the guest, lower_flat and store put one in, and each pair recurses over the type. Strings
 * and lists go through load_text and load_list on the way out, and through lower_sequence on the
 * way in, which calls the guest's own allocator and then writes. Lowering reads host values
 * unchecked, so fits must have accepted a value first. CallerScope keeps a per-thread pointer to
 * the guest now calling the host, which lets CallerBytes allocate in that guest directly.
 */
#include "extensions-host/wasm/canonical_abi.hpp"

#include <algorithm>
#include <cstring>

#include "common/text/utf8.hpp"

namespace morvik::wasm::component::abi {
namespace {

using Kind = ValueType::Kind;

CallError error(std::string text) { return CallError{CallError::Kind::error, std::move(text)}; }
std::unexpected<CallError> failure(std::string text) { return std::unexpected(error(std::move(text))); }

// Rounds n up to a multiple of align, which must not be zero: align_to(5, 4) is (5 + 3) / 4 * 4 =
// 8, and align_to(8, 4) stays 8.
std::uint32_t align_to(std::uint32_t n, std::uint32_t align) { return (n + align - 1) / align * align; }

// The payload types of the cases of a variant-like type (null where a case carries nothing).
std::vector<ValueTypePtr> cases_of(const ValueType& t) {
  switch (t.kind) {
    case Kind::variant:
      return t.types;
    case Kind::option:
      // The order fixes the discriminants: index 0 is none and index 1 is some, as Value::none and
      // Value::some build them.
      return {nullptr, t.types[0]};
    case Kind::result:
      return {t.types[0], t.types[1]};
    case Kind::enum_:
      // One null per name: an enum is handled as a variant whose cases carry nothing, so its names
      // only count.
      return std::vector<ValueTypePtr>(t.names.size());
    default:
      return {};
  }
}

// Bytes needed to number the cases from 0: 256 cases end at index 255 and fit in one byte, 257
// need two.
std::uint32_t discriminant_size(std::size_t cases) { return cases <= 256 ? 1 : cases <= 65536 ? 2 : 4; }

// The strictest alignment among the payloads; cases without one are skipped, so an enum gives 1.
std::uint32_t max_case_align(const std::vector<ValueTypePtr>& cases) {
  std::uint32_t a = 1;
  for (const auto& c : cases) {
    if (c) a = std::max(a, align_of(*c));
  }
  return a;
}

// The payload starts at the same offset whichever case is present, so it is aligned for the
// strictest one. For option<u64> the discriminant takes 1 byte and the payload starts at
// align_to(1, 8) = 8.
std::uint32_t payload_offset(const std::vector<ValueTypePtr>& cases) {
  return align_to(discriminant_size(cases.size()), max_case_align(cases));
}

// A Unicode scalar value: below 0x110000 and outside the surrogate range 0xd800 to 0xdfff.
bool valid_char(std::uint64_t c) { return c < 0x110000 && !(c >= 0xd800 && c <= 0xdfff); }

// A snapshot of the guest's memory. Running guest code may grow the memory and move it, so a view
// is taken anew after an allocation and not kept across one.
struct View {
  std::uint8_t* base = nullptr;
  std::uint64_t size = 0;
};

std::expected<View, CallError> view_of(Guest& guest) {
  if (!guest.memory) return failure("the program gave no memory for this value");
  auto [base, size] = guest.store.memory(*guest.memory);
  // A null base is accepted when the size is zero: such a memory is merely empty, and in_bounds
  // then admits only an empty range at address 0.
  if (!base && size) return failure("the program's memory is gone");
  return View{base, size};
}

std::expected<void, CallError> in_bounds(const View& v, std::uint64_t address, std::uint64_t length, const char* what) {
  // The length is compared with what remains after the address, not added to it, so the sum cannot
  // wrap. The order matters too: the subtraction is sound only once the address is known to be
  // within the size. An empty range exactly at the end passes.
  if (address > v.size || length > v.size - address)
    return failure(std::string(what) + " lies outside the program's memory");
  return {};
}

// Copies into a zeroed integer, so the upper bytes are zero, and needs no alignment of p. The
// bytes land in the low end on a little-endian host, matching WebAssembly's byte order.
std::uint64_t read_int(const std::uint8_t* p, std::uint32_t bytes) {
  std::uint64_t v = 0;
  std::memcpy(&v, p, bytes);
  return v;
}

// Brings raw bits to the form Value keeps: signed kinds are sign-extended to 64 bits, unsigned
// ones cut to their width. For the bits 0xff, s8 gives 0xffffffffffffffff (that is, -1) while u8
// gives 255. Bits above the type's width are dropped, so a core i32 of 0x1ff lifts as the u8 255.
std::uint64_t extend(Kind kind, std::uint64_t bits) {
  switch (kind) {
    case Kind::s8:
      return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int8_t>(bits)));
    case Kind::u8:
      return bits & 0xff;
    case Kind::s16:
      return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int16_t>(bits)));
    case Kind::u16:
      return bits & 0xffff;
    case Kind::s32:
      return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(bits)));
    case Kind::u32:
      return bits & 0xffffffffu;
    default:
      return bits;
  }
}

// Serves as both size and alignment of a scalar in memory. The default is meant for the 64-bit
// integers; compound kinds are sorted out by the callers beforehand.
std::uint32_t int_size(Kind kind) {
  switch (kind) {
    case Kind::bool_:
    case Kind::s8:
    case Kind::u8:
      return 1;
    case Kind::s16:
    case Kind::u16:
      return 2;
    case Kind::s32:
    case Kind::u32:
    case Kind::char_:
      return 4;
    default:
      return 8;
  }
}

std::expected<Value, CallError> load_text(Guest& guest, std::uint64_t address, std::uint64_t length) {
  auto v = view_of(guest);
  if (!v) return std::unexpected(v.error());
  // Must come before the pointer is formed and the text read, since both address and length come
  // from the guest.
  if (auto ok = in_bounds(*v, address, length, "a string"); !ok) return std::unexpected(ok.error());
  const std::uint8_t* p = v->base + address;
  if (!morvik::text::is_valid_utf8(std::string_view(reinterpret_cast<const char*>(p), length)))
    return failure("a string is not valid UTF-8");
  return Value::text(std::string(reinterpret_cast<const char*>(p), length));
}

// Address and length are the guest's own numbers, so both are checked in full before anything is
// reserved or read.
std::expected<Value, CallError> load_list(Guest& guest, const ValueType& element, std::uint64_t address,
                                          std::uint64_t length) {
  const std::uint32_t align = align_of(element);
  const std::uint64_t size = size_of(element);
  if (address % align != 0) return failure("a list is not aligned in the program's memory");
  auto v = view_of(guest);
  if (!v) return std::unexpected(v.error());
  // Dividing first keeps length * size below from overflowing and holds the reservation to what
  // the memory could contain. The max guards against dividing by zero, since a record without
  // members has size 0.
  if (length > v->size / std::max<std::uint64_t>(size, 1)) return failure("a list lies outside the program's memory");
  if (auto ok = in_bounds(*v, address, length * size, "a list"); !ok) return std::unexpected(ok.error());
  // A list<u8> is copied in one piece and held as Bytes, without a Value for each byte.
  if (element.kind == Kind::u8) {
    const std::uint8_t* p = v->base + address;
    return Value::bytes(Value::Bytes(p, p + length));
  }
  Value::Members members;
  members.reserve(static_cast<std::size_t>(length));
  for (std::uint64_t i = 0; i < length; ++i) {
    auto item = load(guest, element, static_cast<std::uint32_t>(address + i * size));
    if (!item) return item;
    members.push_back(std::move(*item));
  }
  return Value::members(std::move(members));
}

// Takes a fresh view on each call, because lowering alternates between writing and calling the
// guest's allocator, which may have grown the memory in between.
std::expected<void, CallError> write(Guest& guest, std::uint64_t address, const void* bytes, std::uint64_t length) {
  auto v = view_of(guest);
  if (!v) return std::unexpected(v.error());
  if (auto ok = in_bounds(*v, address, length, "a value the host writes"); !ok) return ok;
  // An empty source may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (length) std::memcpy(v->base + address, bytes, length);
  return {};
}

// Lowers a string or a list: the guest allocates, the host writes; the address and the length.
std::expected<std::pair<std::uint32_t, std::uint32_t>, CallError> lower_sequence(Guest& guest, const ValueType& type,
                                                                                 const Value& value) {
  if (type.kind == Kind::string) {
    const auto& s = value.as_text();
    // Lengths and addresses cross as 32-bit numbers, so a longer string would be cut by the casts
    // below.
    if (s.size() > 0xffffffffu) return failure("a string is too long for the program");
    auto address = allocate(guest, 1, static_cast<std::uint32_t>(s.size()));
    if (!address) return std::unexpected(address.error());
    if (auto ok = write(guest, *address, s.data(), s.size()); !ok) return std::unexpected(ok.error());
    return std::pair{*address, static_cast<std::uint32_t>(s.size())};
  }
  const ValueType& element = *type.types[0];
  if (const auto* placed = std::get_if<Placed>(&value.v)) {
    // A placed list is only an address, which means something in the one memory it was written
    // into; anywhere else it would point at unrelated bytes.
    if (element.kind != Kind::u8 || !guest.memory || !(*guest.memory == placed->memory))
      return failure("a list the host placed belongs to another program's memory");
    auto v = view_of(guest);
    if (!v) return std::unexpected(v.error());
    if (auto ok = in_bounds(*v, placed->address, placed->length, "a list the host placed"); !ok)
      return std::unexpected(ok.error());
    return std::pair{placed->address, placed->length};
  }
  // The stride between elements. size_of includes the trailing padding, so an aligned first
  // element keeps the following ones aligned.
  const std::uint64_t size = size_of(element);
  const std::uint64_t length =
      std::holds_alternative<Value::Bytes>(value.v) ? value.as_bytes().size() : value.as_members().size();
  if (length * size > 0xffffffffu) return failure("a list is too long for the program");
  // The array is allocated before its elements are stored. Elements that are strings or lists then
  // allocate their own space inside store, and the array holds just their addresses and lengths.
  auto address = allocate(guest, align_of(element), static_cast<std::uint32_t>(length * size));
  if (!address) return std::unexpected(address.error());
  if (std::holds_alternative<Value::Bytes>(value.v)) {
    if (auto ok = write(guest, *address, value.as_bytes().data(), length); !ok) return std::unexpected(ok.error());
  } else {
    const auto& members = value.as_members();
    for (std::uint64_t i = 0; i < length; ++i) {
      if (auto ok = store(guest, element, members[i], static_cast<std::uint32_t>(*address + i * size)); !ok)
        return std::unexpected(ok.error());
    }
  }
  return std::pair{*address, static_cast<std::uint32_t>(length)};
}

}  // namespace

std::vector<ValType> flatten(const ValueType& t) {
  switch (t.kind) {
    case Kind::s64:
    case Kind::u64:
      return {ValType::i64};
    case Kind::string:
    case Kind::list:
      return {ValType::i32, ValType::i32};
    case Kind::record:
    case Kind::tuple: {
      std::vector<ValType> out;
      for (const auto& m : t.types) {
        const auto f = flatten(*m);
        out.insert(out.end(), f.begin(), f.end());
      }
      return out;
    }
    case Kind::variant:
    case Kind::option:
    case Kind::result:
    case Kind::enum_: {
      // The cases share one set of slots. A slot takes the type of the first case that reaches it
      // and widens to i64 when another case disagrees, so it can hold either. For result<string,
      // u64> the string gives i32, i32 and the u64 gives i64, which joins to i64, i32.
      std::vector<ValType> joined;
      for (const auto& c : cases_of(t)) {
        if (!c) continue;
        const auto f = flatten(*c);
        for (std::size_t i = 0; i < f.size(); ++i) {
          if (i < joined.size()) {
            if (joined[i] != f[i]) joined[i] = ValType::i64;
          } else {
            joined.push_back(f[i]);
          }
        }
      }
      // The discriminant goes in front only after joining, so that while joining slot i matches
      // position i of a payload. The example above ends as i32, i64, i32.
      joined.insert(joined.begin(), ValType::i32);
      return joined;
    }
    default:
      return {ValType::i32};
  }
}

std::uint32_t align_of(const ValueType& t) {
  switch (t.kind) {
    case Kind::string:
    case Kind::list:
      // In memory a string or list is a 32-bit address followed by a 32-bit length, hence
      // alignment 4 here and size 8 in size_of.
      return 4;
    case Kind::record:
    case Kind::tuple: {
      std::uint32_t a = 1;
      for (const auto& m : t.types) a = std::max(a, align_of(*m));
      return a;
    }
    case Kind::variant:
    case Kind::option:
    case Kind::result:
    case Kind::enum_: {
      const auto cases = cases_of(t);
      return std::max(discriminant_size(cases.size()), max_case_align(cases));
    }
    default:
      return int_size(t.kind);
  }
}

std::uint32_t size_of(const ValueType& t) {
  switch (t.kind) {
    case Kind::string:
    case Kind::list:
      return 8;
    case Kind::record:
    case Kind::tuple: {
      std::uint32_t offset = 0;
      // Each member is placed at the next offset its alignment allows; load and store repeat this
      // same walk and must stay in step with it. For tuple<u8, u32, u8> the offsets are 0, 4 and
      // 8.
      for (const auto& m : t.types) offset = align_to(offset, align_of(*m)) + size_of(*m);
      // Pads the end so that elements in a list stay aligned: the tuple above ends at 9 and takes
      // 12 bytes.
      return align_to(offset, align_of(t));
    }
    case Kind::variant:
    case Kind::option:
    case Kind::result:
    case Kind::enum_: {
      const auto cases = cases_of(t);
      std::uint32_t largest = 0;
      for (const auto& c : cases) {
        if (c) largest = std::max(largest, size_of(*c));
      }
      // Room for the largest payload whatever case is present. option<u64> takes 8 + 8 = 16 bytes,
      // and option<u8> takes 1 + 1 = 2.
      return align_to(payload_offset(cases) + largest, align_of(t));
    }
    default:
      return int_size(t.kind);
  }
}

namespace {

std::vector<ValType> flatten_all(const std::vector<std::pair<std::string, ValueTypePtr>>& params) {
  std::vector<ValType> out;
  for (const auto& [_, t] : params) {
    const auto f = flatten(*t);
    out.insert(out.end(), f.begin(), f.end());
  }
  return out;
}

// Whether a string or list occurs at any depth, which is what makes a value need memory of its
// own. Null entries are cases without a payload.
bool carries_sequences(const ValueType& t) {
  if (t.kind == Kind::string || t.kind == Kind::list) return true;
  for (const auto& m : t.types) {
    if (m && carries_sequences(*m)) return true;
  }
  return false;
}

}  // namespace

FuncType core_signature(const FuncSig& sig, bool lift) {
  FuncType out;
  out.params = flatten_all(sig.params);
  // Past the limit the parameters travel as a record in memory and a single i32 gives its address:
  // sixteen u32 parameters stay flat, seventeen become one i32.
  if (out.params.size() > k_max_flat_params) out.params = {ValType::i32};
  if (sig.result) {
    auto results = flatten(*sig.result);
    // Two core values are already too many, so a string result spills. A lifted function then
    // returns the address of the result; a lowered one takes, as an extra last parameter, the
    // address where the result is to be written, and returns nothing.
    if (results.size() > k_max_flat_results) {
      if (lift) {
        results = {ValType::i32};
      } else {
        out.params.push_back(ValType::i32);
        results.clear();
      }
    }
    out.results = std::move(results);
  }
  return out;
}

// Memory is needed when anything is passed through it in either direction, the allocator only when
// the host must find new space. A lowered function whose result spills but holds no string or list
// needs no allocator, because its caller passes the address to write to.
Needs needs(const FuncSig& sig, bool lift) {
  bool param_sequences = false;
  for (const auto& [_, t] : sig.params) param_sequences = param_sequences || carries_sequences(*t);
  const bool spilled_params = flatten_all(sig.params).size() > k_max_flat_params;
  const bool result_sequences = sig.result && carries_sequences(*sig.result);
  const bool spilled_result = sig.result && flatten(*sig.result).size() > k_max_flat_results;
  Needs n;
  n.memory = param_sequences || spilled_params || result_sequences || spilled_result;
  // The host writes into the guest what goes in: a lifted function's parameters, a lowered
  // function's result.
  n.realloc = lift ? (param_sequences || spilled_params) : result_sequences;
  return n;
}

std::expected<std::uint32_t, CallError> allocate(Guest& guest, std::uint32_t align, std::uint32_t size) {
  if (!guest.realloc) return failure("the program gave no function to allocate with");
  std::vector<Val> out;
  // An old address and old size of zero ask for a new block, not for moving an existing one.
  const std::vector<Val> args = {Val::i32(0), Val::i32(0), Val::i32(align), Val::i32(size)};
  const bool could_leave = guest.may_leave ? *guest.may_leave : true;
  // Cleared while the allocator runs and put back before the outcome is examined, so a failed call
  // restores it as well. The earlier value is restored, not simply true, since it may already have
  // been false.
  if (guest.may_leave) *guest.may_leave = false;
  auto done = guest.store.call(*guest.realloc, args, out);
  if (guest.may_leave) *guest.may_leave = could_leave;
  if (!done) return std::unexpected(done.error());
  // The allocator is guest code, so its answer is checked for shape, alignment and bounds before
  // anyone writes through it.
  if (out.size() != 1 || out[0].type != ValType::i32) return failure("the program's allocator answered no address");
  const std::uint32_t address = out[0].as_u32();
  if (address % align != 0) return failure("the program's allocator answered an address that is not aligned");
  // The view is taken after the call, so space the allocator gained by growing the memory counts
  // as inside it.
  auto v = view_of(guest);
  if (!v) return std::unexpected(v.error());
  if (auto ok = in_bounds(*v, address, size, "the space the program's allocator gave"); !ok)
    return std::unexpected(ok.error());
  return address;
}

// Reads one value from flat starting at `at` and leaves `at` behind the last core value it used,
// so values that follow one another are lifted by repeated calls with the same index.
std::expected<Value, CallError> lift_flat(Guest& guest, const ValueType& t, const std::vector<Val>& flat,
                                          std::size_t& at) {
  // Hands out the next core value and advances only if it exists and has the expected type.
  const auto next = [&](ValType want) -> std::expected<std::uint64_t, CallError> {
    if (at >= flat.size() || flat[at].type != want) return failure("the program's values do not match the type");
    return flat[at++].lo;
  };
  switch (t.kind) {
    case Kind::bool_: {
      auto v = next(ValType::i32);
      if (!v) return std::unexpected(v.error());
      return Value{static_cast<std::uint32_t>(*v) != 0};
    }
    case Kind::s64:
    case Kind::u64: {
      auto v = next(ValType::i64);
      if (!v) return std::unexpected(v.error());
      return Value::integer(*v);
    }
    case Kind::char_: {
      auto v = next(ValType::i32);
      if (!v) return std::unexpected(v.error());
      const std::uint64_t c = *v & 0xffffffffu;
      if (!valid_char(c)) return failure("a character is not a Unicode scalar value");
      return Value{static_cast<char32_t>(c)};
    }
    case Kind::string:
    case Kind::list: {
      auto address = next(ValType::i32);
      if (!address) return std::unexpected(address.error());
      auto length = next(ValType::i32);
      if (!length) return std::unexpected(length.error());
      if (t.kind == Kind::string) return load_text(guest, *address & 0xffffffffu, *length & 0xffffffffu);
      return load_list(guest, *t.types[0], *address & 0xffffffffu, *length & 0xffffffffu);
    }
    case Kind::record:
    case Kind::tuple: {
      Value::Members members;
      for (const auto& m : t.types) {
        auto item = lift_flat(guest, *m, flat, at);
        if (!item) return item;
        members.push_back(std::move(*item));
      }
      return Value::members(std::move(members));
    }
    case Kind::variant:
    case Kind::option:
    case Kind::result:
    case Kind::enum_: {
      const auto joined = flatten(t);
      // Checked for the whole joined width up front, so the payload loop below can index flat
      // without a check of its own.
      if (at + joined.size() > flat.size()) return failure("the program's values do not match the type");
      auto discriminant = next(ValType::i32);
      if (!discriminant) return std::unexpected(discriminant.error());
      const auto cases = cases_of(t);
      const std::uint64_t index = *discriminant & 0xffffffffu;
      if (index >= cases.size()) return failure("a variant's case is out of range");
      const std::size_t start = at;
      // Skips the slots of the widest case, not just those the present case uses, so that the next
      // value starts in the right place.
      at = start + joined.size() - 1;
      if (!cases[index]) return Value::case_of(static_cast<std::uint32_t>(index));
      const auto wanted = flatten(*cases[index]);
      std::vector<Val> payload;
      for (std::size_t k = 0; k < wanted.size(); ++k) {
        Val v = flat[start + k];
        if (v.type != joined[1 + k]) return failure("the program's values do not match the type");
        // Undoes the widening done by joining. In result<string, u64> the string's address arrives
        // in an i64 slot and must become an i32 again before the payload is lifted as a string.
        if (wanted[k] == ValType::i32 && v.type == ValType::i64) v = Val::i32(static_cast<std::uint32_t>(v.lo));
        payload.push_back(v);
      }
      // The payload was copied out with its own types, so it is lifted with an index counting from
      // 0; `at` has already moved on.
      std::size_t inner = 0;
      auto item = lift_flat(guest, *cases[index], payload, inner);
      if (!item) return item;
      return Value::case_of(static_cast<std::uint32_t>(index), std::move(*item));
    }
    default: {
      auto v = next(ValType::i32);
      if (!v) return std::unexpected(v.error());
      return Value::integer(extend(t.kind, *v));
    }
  }
}

std::expected<Value, CallError> load(Guest& guest, const ValueType& t, std::uint32_t address) {
  auto v = view_of(guest);
  if (!v) return std::unexpected(v.error());
  if (address % align_of(t) != 0) return failure("a value is not aligned in the program's memory");
  // Covers the value's own bytes only. What a string or list points to is checked separately when
  // it is loaded.
  if (auto ok = in_bounds(*v, address, size_of(t), "a value"); !ok) return std::unexpected(ok.error());
  const std::uint8_t* p = v->base + address;
  switch (t.kind) {
    case Kind::bool_:
      return Value{*p != 0};
    case Kind::char_: {
      const std::uint64_t c = read_int(p, 4);
      if (!valid_char(c)) return failure("a character is not a Unicode scalar value");
      return Value{static_cast<char32_t>(c)};
    }
    case Kind::string:
    case Kind::list: {
      const std::uint64_t at = read_int(p, 4);
      const std::uint64_t length = read_int(p + 4, 4);
      if (t.kind == Kind::string) return load_text(guest, at, length);
      return load_list(guest, *t.types[0], at, length);
    }
    case Kind::record:
    case Kind::tuple: {
      Value::Members members;
      std::uint32_t offset = 0;
      for (const auto& m : t.types) {
        offset = align_to(offset, align_of(*m));
        auto item = load(guest, *m, address + offset);
        if (!item) return item;
        members.push_back(std::move(*item));
        offset += size_of(*m);
      }
      return Value::members(std::move(members));
    }
    case Kind::variant:
    case Kind::option:
    case Kind::result:
    case Kind::enum_: {
      const auto cases = cases_of(t);
      // The discriminant is as wide as the number of cases demands, so a stored index can exceed
      // the last case: an enum of three names still has a byte that may hold 200.
      const std::uint64_t index = read_int(p, discriminant_size(cases.size()));
      if (index >= cases.size()) return failure("a variant's case is out of range");
      if (!cases[index]) return Value::case_of(static_cast<std::uint32_t>(index));
      auto item = load(guest, *cases[index], address + payload_offset(cases));
      if (!item) return item;
      return Value::case_of(static_cast<std::uint32_t>(index), std::move(*item));
    }
    default:
      return Value::integer(extend(t.kind, read_int(p, int_size(t.kind))));
  }
}

// Appends the core values of value to out. Strings and lists are written to guest memory on the
// way, so this may run guest code; on failure out may hold part of the value.
std::expected<void, CallError> lower_flat(Guest& guest, const ValueType& t, const Value& value, std::vector<Val>& out) {
  switch (t.kind) {
    case Kind::bool_:
      out.push_back(Val::i32(std::get<bool>(value.v) ? 1 : 0));
      return {};
    case Kind::s64:
    case Kind::u64:
      out.push_back(Val::i64(value.as_integer()));
      return {};
    case Kind::char_:
      out.push_back(Val::i32(static_cast<std::uint32_t>(std::get<char32_t>(value.v))));
      return {};
    case Kind::string:
    case Kind::list: {
      auto lowered = lower_sequence(guest, t, value);
      if (!lowered) return std::unexpected(lowered.error());
      out.push_back(Val::i32(lowered->first));
      out.push_back(Val::i32(lowered->second));
      return {};
    }
    case Kind::record:
    case Kind::tuple: {
      const auto& members = value.as_members();
      for (std::size_t i = 0; i < t.types.size(); ++i) {
        if (auto ok = lower_flat(guest, *t.types[i], members[i], out); !ok) return ok;
      }
      return {};
    }
    case Kind::variant:
    case Kind::option:
    case Kind::result:
    case Kind::enum_: {
      const auto joined = flatten(t);
      const auto& c = value.as_case();
      const auto cases = cases_of(t);
      // A discriminant is pushed before the payload, and start then marks where the joined slots
      // begin.
      out.push_back(Val::i32(c.index));
      const std::size_t start = out.size();
      if (cases[c.index]) {
        // Relies on fits: the index is in range and a case with a payload type holds exactly one
        // payload.
        if (auto ok = lower_flat(guest, *cases[c.index], c.payload.at(0), out); !ok) return ok;
      }
      // Brings the present case to the full joined width, so the count and types of the core
      // values do not depend on the case. Err(7) of result<string, u64> gives i32 1, i64 7, and an
      // i32 0 as filling.
      for (std::size_t k = start; k < start + joined.size() - 1; ++k) {
        const ValType want = joined[1 + k - start];
        if (k >= out.size()) {
          out.push_back(Val{want, 0, 0});
        } else if (out[k].type != want) {
          // A differing slot is one that joining widened to i64, so the i32 is zero-extended into
          // it; lift_flat cuts it back.
          out[k] = Val::i64(out[k].lo & 0xffffffffu);
        }
      }
      return {};
    }
    default:
      out.push_back(Val::i32(static_cast<std::uint32_t>(value.as_integer())));
      return {};
  }
}

// Writes value at address, which must have room for size_of(t) bytes. Padding bytes are left as
// they were.
std::expected<void, CallError> store(Guest& guest, const ValueType& t, const Value& value, std::uint32_t address) {
  if (address % align_of(t) != 0) return failure("a value the host writes is not aligned");
  switch (t.kind) {
    case Kind::bool_: {
      const std::uint8_t b = std::get<bool>(value.v) ? 1 : 0;
      return write(guest, address, &b, 1);
    }
    case Kind::char_: {
      const auto c = static_cast<std::uint32_t>(std::get<char32_t>(value.v));
      return write(guest, address, &c, 4);
    }
    case Kind::string:
    case Kind::list: {
      // The contents are placed first; only then are the address and length known that go into
      // this slot.
      auto lowered = lower_sequence(guest, t, value);
      if (!lowered) return std::unexpected(lowered.error());
      const std::uint32_t pair[2] = {lowered->first, lowered->second};
      return write(guest, address, pair, 8);
    }
    case Kind::record:
    case Kind::tuple: {
      const auto& members = value.as_members();
      std::uint32_t offset = 0;
      for (std::size_t i = 0; i < t.types.size(); ++i) {
        offset = align_to(offset, align_of(*t.types[i]));
        if (auto ok = store(guest, *t.types[i], members[i], address + offset); !ok) return ok;
        offset += size_of(*t.types[i]);
      }
      return {};
    }
    case Kind::variant:
    case Kind::option:
    case Kind::result:
    case Kind::enum_: {
      const auto cases = cases_of(t);
      const auto& c = value.as_case();
      const std::uint32_t discriminant = c.index;
      // Writes the low bytes of the index, as many as the discriminant is wide, which are its
      // first bytes on a little-endian host. Integers are written the same way below.
      if (auto ok = write(guest, address, &discriminant, discriminant_size(cases.size())); !ok) return ok;
      if (!cases[c.index]) return {};
      return store(guest, *cases[c.index], c.payload.at(0), address + payload_offset(cases));
    }
    default: {
      const std::uint64_t bits = value.as_integer();
      return write(guest, address, &bits, int_size(t.kind));
    }
  }
}

// The gate before lowering. lower_flat and store fetch the held alternative with std::get, and
// index members and cases directly, so a value of another shape would throw or read out of range
// there.
bool fits(const ValueType& t, const Value& value) {
  switch (t.kind) {
    case Kind::bool_:
      return std::holds_alternative<bool>(value.v);
    case Kind::char_:
      return std::holds_alternative<char32_t>(value.v) && valid_char(std::get<char32_t>(value.v));
    case Kind::string:
      return std::holds_alternative<std::string>(value.v);
    case Kind::list:
      // Bytes and placed lists stand only for list<u8>. Such a list may also be given as Members
      // of integers, which the check below accepts, as it does an empty list of whatever element
      // type.
      if (std::holds_alternative<Value::Bytes>(value.v) || std::holds_alternative<Placed>(value.v))
        return t.types[0]->kind == Kind::u8;
      if (!std::holds_alternative<Value::Members>(value.v)) return false;
      return std::all_of(value.as_members().begin(), value.as_members().end(),
                         [&](const Value& m) { return fits(*t.types[0], m); });
    case Kind::record:
    case Kind::tuple: {
      if (!std::holds_alternative<Value::Members>(value.v) || value.as_members().size() != t.types.size()) return false;
      for (std::size_t i = 0; i < t.types.size(); ++i) {
        if (!fits(*t.types[i], value.as_members()[i])) return false;
      }
      return true;
    }
    case Kind::variant:
    case Kind::option:
    case Kind::result:
    case Kind::enum_: {
      if (!std::holds_alternative<Case>(value.v)) return false;
      const auto cases = cases_of(t);
      const auto& c = value.as_case();
      if (c.index >= cases.size()) return false;
      // A payload on a case that takes none is refused, not silently dropped.
      if (!cases[c.index]) return c.payload.empty();
      return c.payload.size() == 1 && fits(*cases[c.index], c.payload[0]);
    }
    default:
      // Integers of different widths share one representation, so only its presence is tested.
      return std::holds_alternative<std::uint64_t>(value.v);
  }
}

namespace {
// The innermost program call on this thread, null outside one. Being per thread, it needs no lock,
// and a scope must end on the thread that began it.
thread_local CallerScope* t_caller = nullptr;
}

// Scopes form a stack through previous_: a host function that calls into a guest, which calls the
// host again, nests a second scope, and ending it brings the first back. They must therefore end
// in reverse order.
CallerScope::CallerScope(Guest& guest) : guest_(guest), previous_(t_caller) { t_caller = this; }
CallerScope::~CallerScope() { t_caller = previous_; }

std::optional<std::expected<CallerBytes, std::string>> CallerBytes::open(std::uint32_t capacity) {
  // Without a memory or an allocator the list goes the common way, and lowering says what is missing.
  if (!t_caller || !t_caller->guest_.memory || !t_caller->guest_.realloc) return std::nullopt;
  // Starts with no space and lets take fill it in. A failed allocation comes back as an error
  // inside the optional, distinct from the empty optional that sends the caller the common way.
  CallerBytes bytes(*t_caller, 0, 0);
  if (auto ok = bytes.take(capacity); !ok) return std::unexpected(ok.error());
  return bytes;
}

// Address and capacity change only on success, so after a failure the earlier space is still
// described. The full error is kept in the scope, since the host function gets only its message.
std::expected<void, std::string> CallerBytes::take(std::uint32_t capacity) {
  auto address = allocate(call_->guest_, 1, capacity);
  if (!address) {
    call_->failure_ = address.error();
    return std::unexpected(address.error().message);
  }
  address_ = *address;
  capacity_ = capacity;
  return {};
}

std::uint8_t* CallerBytes::data() const {
  // Allocation checked the space against the memory, which never shrinks.
  return call_->guest_.store.memory(*call_->guest_.memory).first + address_;
}

std::expected<void, std::string> CallerBytes::grow(std::uint32_t capacity, std::uint32_t keep) {
  // Saved first because take overwrites address_ with the new space.
  const std::uint32_t from = address_;
  // Never copies more than the old space held or the new one can take: growing 4096 bytes to 8192
  // with keep 5000 moves 4096.
  keep = std::min({keep, capacity_, capacity});
  if (auto ok = take(capacity); !ok) return ok;
  // Fetched after take, because the allocator may have moved the memory. Both places are offsets,
  // so they hold from the new base.
  std::uint8_t* base = call_->guest_.store.memory(*call_->guest_.memory).first;
  // The guest chose the new address and may have given one that overlaps the old space, which
  // memmove allows and memcpy does not.
  if (keep) std::memmove(base + address_, base + from, keep);
  return {};
}

Value CallerBytes::value(std::uint32_t length) const {
  // The length is held to the capacity, so the list cannot reach past the space that was
  // allocated.
  return Value{Placed{*call_->guest_.memory, address_, std::min(length, capacity_)}};
}

}  // namespace morvik::wasm::component::abi
