// The component binary format, as far as this host runs it.

#include <string>

#include "common/text/utf8.hpp"
#include "extensions-host/wasm/component_ast.hpp"

namespace morvik::wasm::component {
namespace {

// A component and a core module open with the same four bytes and differ in the four after them,
// which is how preamble() can tell a module handed in as a component from bytes that are neither.
constexpr std::uint8_t k_magic[] = {0x00, 0x61, 0x73, 0x6d};
constexpr std::uint8_t k_component_version[] = {0x0d, 0x00, 0x01, 0x00};
constexpr std::uint8_t k_module_version[] = {0x01, 0x00, 0x00, 0x00};
// Nested components deeper than this are refused: nothing a toolchain makes comes near it.
constexpr int k_max_nesting = 16;

// Thrown by the reading code to abandon the whole parse from whatever depth it has reached. The
// two public functions at the end catch it and turn its text into the error they return.
struct Failure {
  std::string text;
};

// How much of a component is read at most, counted over the whole tree before anything is built
// for it: its imports, and its parts (every entry of every list, nested components and modules).
// A component made against the extension world has a few dozen imports and some hundreds of parts.
constexpr std::uint32_t k_max_imports = 1000;
constexpr std::uint32_t k_max_parts = 20'000;

// Running totals for one whole read. Both counters stay at or below their limits, because a
// request is checked before it is added.
struct Budget {
  std::uint32_t imports = 0;
  std::uint32_t parts = 0;

  void add_imports(std::uint32_t n) {
    // Subtracting from the limit cannot wrap, while adding `n` to the counter first could. With
    // 990 imports counted, 10 more are accepted and 11 are refused.
    if (n > k_max_imports - imports)
      throw Failure{"a component imports more than " + std::to_string(k_max_imports) + " items"};
    imports += n;
  }
  void add_parts(std::uint32_t n) {
    if (n > k_max_parts - parts) throw Failure{"a component has more than " + std::to_string(k_max_parts) + " parts"};
    parts += n;
  }
};

// Two lower-case digits, high half first: 0x2a gives "2a". The callers write the "0x" themselves.
std::string hex(std::uint8_t b) {
  constexpr char digits[] = "0123456789abcdef";
  return {digits[b >> 4], digits[b & 15]};
}

// A cursor over a byte span that it does not own. Every read is bounds-checked and ends in fail()
// when the bytes run out, so the parsing functions need no length checks of their own.
class Reader {
 public:
  Reader(std::span<const std::uint8_t> bytes, std::size_t base, Budget* budget = nullptr)
      : bytes_(bytes), base_(base), budget_(budget) {}

  // A reader of `bytes`, which start at `base`, counting against the same budget.
  Reader nested(std::span<const std::uint8_t> bytes, std::size_t base) const { return Reader(bytes, base, budget_); }
  // Const although it counts: the total lives in the shared Budget, not in the reader. Without a
  // budget, as in layout(), nothing is counted.
  void add_imports(std::uint32_t n) const {
    if (budget_) budget_->add_imports(n);
  }
  void add_parts(std::uint32_t n) const {
    if (budget_) budget_->add_parts(n);
  }

  bool done() const { return at_ == bytes_.size(); }
  // The position in the outermost input, not in this section: `base_` carries the section's start
  // down, so an error inside a nested component still names the byte of the file as given.
  std::size_t offset() const { return base_ + at_; }
  std::size_t remaining() const { return bytes_.size() - at_; }

  // Being noreturn, this can end a switch case without a break or return after it, and many cases
  // below rely on that. The position reported is where the cursor stands, so it lies after the
  // bytes that were already consumed.
  [[noreturn]] void fail(const std::string& what) const {
    throw Failure{what + " (at byte " + std::to_string(offset()) + ")"};
  }

  std::uint8_t byte() {
    if (at_ >= bytes_.size()) fail("the component ends too early");
    return bytes_[at_++];
  }

  std::span<const std::uint8_t> take(std::size_t n) {
    // Comparing with what is left avoids computing `at_ + n`, which could overflow. The span
    // handed back is a view of the input, not a copy.
    if (n > remaining()) fail("the component ends too early");
    auto out = bytes_.subspan(at_, n);
    at_ += n;
    return out;
  }

  // Unsigned LEB128: seven bits a byte, lowest first, with the top bit meaning that more follows.
  // The bytes e5 8e 26 give 101 + (14 << 7) + (38 << 14) = 624485.
  std::uint32_t u32() {
    std::uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
      const std::uint8_t b = byte();
      // The fifth byte starts at bit 28 and has room for four more bits, so any of its next three
      // bits would overflow 32. The check on its continuation bit below keeps the loop to five
      // bytes.
      if (shift == 28 && (b & 0x70) != 0) fail("an integer is too large");
      value |= std::uint64_t{b & 0x7fu} << shift;
      if ((b & 0x80) == 0) break;
      if (shift == 28) fail("an integer is too long");
    }
    return static_cast<std::uint32_t>(value);
  }

  // A signed LEB128 of at most 33 bits: the encoding of a value type, where negative numbers are
  // primitive types and others type indices.
  std::int64_t s33() {
    std::int64_t value = 0;
    int shift = 0;
    std::uint8_t b = 0;
    do {
      if (shift > 28) fail("a type reference is too long");
      b = byte();
      value |= std::int64_t{b & 0x7f} << shift;
      shift += 7;
    } while (b & 0x80);
    // Bit 0x40 of the last byte is the sign, spread here over all higher bits. The byte 0x7f gives
    // 127 with `shift` at 7, and filling from bit 7 upwards makes it -1. Index 64 therefore takes
    // two bytes, c0 00, since 0x40 alone would read as -64.
    if (shift < 64 && (b & 0x40)) value |= -(std::int64_t{1} << shift);
    return value;
  }

  std::string name() {
    const std::uint32_t length = u32();
    // The length is in bytes, not characters, and take() refuses one that runs past the end before
    // the string is allocated.
    const auto text = take(length);
    std::string out(text.begin(), text.end());
    if (!morvik::text::is_valid_utf8(out)) fail("a name is not UTF-8");
    return out;
  }

  // How many entries a vector announces; each needs at least one byte, so a count beyond what is
  // left is refused before anything is made for it. Each counts against the budget as a part, and
  // the entries of a list of imports as imports too (checked first).
  enum class Listing : std::uint8_t { parts, imports };
  std::uint32_t count(Listing listing = Listing::parts) {
    const std::uint32_t n = u32();
    if (n > remaining()) fail("a list is longer than what is left of the component");
    // An import is charged twice, once against each limit. Both charges come before the caller's
    // loop, so an excessive list is refused with none of its entries built.
    if (listing == Listing::imports) add_imports(n);
    add_parts(n);
    return n;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t base_;
  Budget* budget_;
  std::size_t at_ = 0;
};

// Reads the one-byte sort used inside core modules. It stands alone in core instance exports and
// core type aliases, and after a 0x00 byte in sort().
CoreSort core_sort(Reader& r) {
  const std::uint8_t b = r.byte();
  switch (b) {
    case 0x00:
      return CoreSort::func;
    case 0x01:
      return CoreSort::table;
    case 0x02:
      return CoreSort::memory;
    case 0x03:
      return CoreSort::global;
    case 0x10:
      return CoreSort::type;
    case 0x11:
      return CoreSort::module;
    case 0x12:
      return CoreSort::instance;
    default:
      r.fail("0x" + hex(b) + " is not a core sort");
  }
}

SortRef sort(Reader& r) {
  const std::uint8_t b = r.byte();
  switch (b) {
    case 0x00:
      // Core sorts take two bytes: this prefix, then the core sort itself. So 00 02 is a core
      // memory, while 05 alone is a component instance.
      return {Sort::core, core_sort(r)};
    case 0x01:
      return {Sort::func};
    case 0x02:
      r.fail("values are not supported");
    case 0x03:
      return {Sort::type};
    case 0x04:
      return {Sort::component};
    case 0x05:
      return {Sort::instance};
    default:
      r.fail("0x" + hex(b) + " is not a sort");
  }
}

SortIndex sort_index(Reader& r) {
  SortIndex out;
  out.sort = sort(r);
  out.index = r.u32();
  return out;
}

// An import or export name: a discriminant, then the name; a version suffix is read and dropped.
std::string extern_name(Reader& r) {
  const std::uint8_t form = r.byte();
  if (form != 0x00 && form != 0x01) r.fail("0x" + hex(form) + " is not a name form");
  std::string name = r.name();
  // The suffix has to be read even though it is dropped, or the next field would start in the
  // middle of it. It must be valid UTF-8 like any other name.
  if (form == 0x01) r.name();
  return name;
}

// Maps the negative codes of s33() to primitive kinds. A code that is known but not run by this
// host fails here with its own message; an unknown one comes back as nullopt, so that each caller
// can word the refusal for its own context.
std::optional<ValueType::Kind> primitive_of(std::int64_t code, Reader& r) {
  switch (code) {
    case -0x01:
      return ValueType::Kind::bool_;
    case -0x02:
      return ValueType::Kind::s8;
    case -0x03:
      return ValueType::Kind::u8;
    case -0x04:
      return ValueType::Kind::s16;
    case -0x05:
      return ValueType::Kind::u16;
    case -0x06:
      return ValueType::Kind::s32;
    case -0x07:
      return ValueType::Kind::u32;
    case -0x08:
      return ValueType::Kind::s64;
    case -0x09:
      return ValueType::Kind::u64;
    case -0x0a:
      r.fail("f32 is not supported");
    case -0x0b:
      r.fail("f64 is not supported");
    case -0x0c:
      return ValueType::Kind::char_;
    case -0x0d:
      return ValueType::Kind::string;
    case -0x1c:
      r.fail("error-context is not supported");
    default:
      return std::nullopt;
  }
}

// Either a primitive or an index into the types, told apart by sign. The byte 0x05 is type index
// 5; 0x79 is 121 - 128 = -7, the primitive u32. When the primitive is set, the index is a
// meaningless 0.
ValRef val_ref(Reader& r) {
  const std::int64_t code = r.s33();
  if (code >= 0) return ValRef{std::nullopt, static_cast<std::uint32_t>(code)};
  auto p = primitive_of(code, r);
  if (!p) r.fail("a value type is malformed");
  return ValRef{p, 0};
}

// A presence byte, then the type if that byte is 1. Variant cases and both sides of a result use
// it, since each may carry no payload.
std::optional<ValRef> optional_val_ref(Reader& r) {
  const std::uint8_t b = r.byte();
  if (b == 0x00) return std::nullopt;
  if (b != 0x01) r.fail("an optional type is malformed");
  return val_ref(r);
}

// Says what an import or export is: a kind byte, then the index of its type. The index is stored
// as read and not resolved here.
ExternDesc extern_desc(Reader& r) {
  ExternDesc d;
  const std::uint8_t b = r.byte();
  switch (b) {
    case 0x00:
      // The core kind is followed by a core sort, and 0x11, a module, is the one sort accepted
      // there.
      if (r.byte() != 0x11) r.fail("a core import must be a module");
      d.kind = ExternType::Kind::core_module;
      d.index = r.u32();
      break;
    case 0x01:
      d.kind = ExternType::Kind::func;
      d.index = r.u32();
      break;
    case 0x02:
      r.fail("values are not supported");
    case 0x03: {
      d.kind = ExternType::Kind::type;
      // A type import or export has one more byte before its index. With 0x00 the type equals the
      // one at that index; 0x01 declares a fresh resource type and carries no index, which is why
      // it is refused before one is read.
      const std::uint8_t bound = r.byte();
      if (bound == 0x01) r.fail("resources are not supported");
      if (bound != 0x00) r.fail("a type bound is malformed");
      d.index = r.u32();
      break;
    }
    case 0x04:
      d.kind = ExternType::Kind::component;
      d.index = r.u32();
      break;
    case 0x05:
      d.kind = ExternType::Kind::instance;
      d.index = r.u32();
      break;
    default:
      r.fail("0x" + hex(b) + " is not a kind of import or export");
  }
  return d;
}

// Reads the sort, the target and the target's fields, in that order. An export target has an
// instance index and a name, an outer target two numbers.
std::shared_ptr<AliasDef> alias(Reader& r) {
  auto a = std::make_shared<AliasDef>();
  a->sort = sort(r);
  const std::uint8_t target = r.byte();
  switch (target) {
    case 0x00:
      a->target = AliasDef::Target::export_;
      a->instance = r.u32();
      a->name = r.name();
      break;
    case 0x01:
      a->target = AliasDef::Target::core_export;
      a->instance = r.u32();
      a->name = r.name();
      break;
    case 0x02:
      a->target = AliasDef::Target::outer;
      a->outer_count = r.u32();
      a->outer_index = r.u32();
      break;
    default:
      r.fail("0x" + hex(target) + " is not an alias target");
  }
  // The sort comes before the target in the bytes, so whether the two fit together can be judged
  // only now. Outer aliases pass with either a core or a component sort.
  if (a->target == AliasDef::Target::core_export && a->sort.sort != Sort::core)
    r.fail("a core export alias names a component sort");
  if (a->target == AliasDef::Target::export_ && a->sort.sort == Sort::core) r.fail("an export alias names a core sort");
  return a;
}

// A core type. Only counted by the rest of the host: function types and module types are read
// past, everything else is refused.
void core_type(Reader& r, int depth) {
  const std::uint8_t form = r.byte();
  if (form == 0x60) {
    // Two vectors, parameters then results, with each value type taken as a single byte. So 60 02
    // 7f 7f 01 7f is read as two parameters and one result.
    for (int side = 0; side < 2; ++side) {
      const std::uint32_t n = r.count();
      for (std::uint32_t i = 0; i < n; ++i) r.byte();
    }
    return;
  }
  if (form != 0x50) r.fail("0x" + hex(form) + " is not a core type this host reads");
  // Callers start at depth 0, so a module type may hold one further module type and no deeper one.
  // Function types have returned before this check and are not limited by it.
  if (depth > 1) r.fail("core module types nest too deep");
  const std::uint32_t n = r.count();
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint8_t decl = r.byte();
    // Steps over what an import or export of a core module is, so that the cursor lands on the
    // next declaration. Nothing is kept, but each field must be read with its exact width.
    const auto import_desc = [&] {
      const std::uint8_t kind = r.byte();
      switch (kind) {
        case 0x00:
          r.u32();
          break;
        case 0x01: {
          r.byte();
          const std::uint8_t flags = r.byte();
          r.u32();
          // The lowest flag bit says that a maximum follows the minimum. For a memory, 00 01 is a
          // minimum of 1 alone, and 01 01 10 a minimum of 1 with a maximum of 16.
          if (flags & 1) r.u32();
          break;
        }
        case 0x02: {
          const std::uint8_t flags = r.byte();
          r.u32();
          if (flags & 1) r.u32();
          break;
        }
        case 0x03:
          r.byte();
          r.byte();
          break;
        default:
          r.fail("a core import is malformed");
      }
    };
    switch (decl) {
      case 0x00:
        r.name();
        r.name();
        import_desc();
        break;
      case 0x01:
        core_type(r, depth + 1);
        break;
      case 0x02:
        core_sort(r);
        if (r.byte() != 0x01) r.fail("a core type alias must be an outer alias");
        r.u32();
        r.u32();
        break;
      case 0x03:
        r.name();
        import_desc();
        break;
      default:
        r.fail("a core module type declaration is malformed");
    }
  }
}

// Declared ahead because decls() and type_def() call each other: a component or instance type
// holds declarations, and a declaration may define another type.
std::shared_ptr<TypeDef> type_def(Reader& r, int depth);

// The body of a component type or an instance type, kept in the order read. The two share one
// encoding, except that only a component type may import, which `component_type` decides.
std::vector<Decl> decls(Reader& r, bool component_type, int depth) {
  std::vector<Decl> out;
  const std::uint32_t n = r.count();
  for (std::uint32_t i = 0; i < n; ++i) {
    Decl d;
    const std::uint8_t kind = r.byte();
    switch (kind) {
      case 0x00:
        d.kind = Decl::Kind::core_type;
        core_type(r, 0);
        break;
      case 0x01:
        d.kind = Decl::Kind::type;
        // The one place where the depth of types grows. It is what lets type_def() stop a chain of
        // types nested in one another before it exhausts the stack.
        d.type = type_def(r, depth + 1);
        break;
      case 0x02:
        d.kind = Decl::Kind::alias;
        d.alias = alias(r);
        break;
      case 0x03:
        if (!component_type) r.fail("an instance type cannot import");
        // Imports and other declarations share this list, so count() could charge its entries only
        // as parts. Each import found is charged as an import here.
        r.add_imports(1);
        d.kind = Decl::Kind::import;
        d.name = extern_name(r);
        d.desc = extern_desc(r);
        break;
      case 0x04:
        d.kind = Decl::Kind::export_;
        d.name = extern_name(r);
        d.desc = extern_desc(r);
        break;
      default:
        r.fail("0x" + hex(kind) + " is not a declaration");
    }
    out.push_back(std::move(d));
  }
  return out;
}

// Reads one type, chosen by its first byte. Fields and elements refer to other types by index
// instead of containing them, so only component and instance types recurse.
std::shared_ptr<TypeDef> type_def(Reader& r, int depth) {
  if (depth > k_max_nesting) r.fail("types nest too deep");
  auto t = std::make_shared<TypeDef>();
  const std::uint8_t form = r.byte();
  // Reads the labelled lists of records, variants and enums. For the first two, `names` and
  // `members` run in parallel, a variant case without a payload adding an empty member; for an
  // enum `members` stays empty.
  const auto labels = [&](bool with_types, bool cases) {
    const std::uint32_t n = r.count();
    for (std::uint32_t i = 0; i < n; ++i) {
      t->names.push_back(r.name());
      if (!with_types) continue;
      if (cases) {
        t->members.push_back(optional_val_ref(r));
        if (r.byte() != 0x00) r.fail("a variant case refines another, which is not supported");
      } else {
        t->members.push_back(val_ref(r));
      }
    }
  };
  switch (form) {
    case 0x40: {
      t->kind = TypeDef::Kind::func;
      const std::uint32_t n = r.count();
      for (std::uint32_t i = 0; i < n; ++i) {
        std::string label = r.name();
        t->params.emplace_back(std::move(label), val_ref(r));
      }
      const std::uint8_t results = r.byte();
      // 0x00 is followed by the single result type. 0x01 opens a list of named results, accepted
      // only when it is empty, which is how a function without a result is written; `result` is
      // then left unset.
      if (results == 0x00) {
        t->result = val_ref(r);
      } else if (results == 0x01) {
        if (r.byte() != 0x00) r.fail("named results are not supported");
      } else {
        r.fail("a function's results are malformed");
      }
      return t;
    }
    case 0x43:
      r.fail("asynchronous functions are not supported");
    case 0x41:
      t->kind = TypeDef::Kind::component;
      t->decls = decls(r, true, depth);
      return t;
    case 0x42:
      t->kind = TypeDef::Kind::instance;
      t->decls = decls(r, false, depth);
      return t;
    case 0x3f:
    case 0x3e:
      r.fail("resources are not supported");
    case 0x72:
      t->value_kind = ValueType::Kind::record;
      labels(true, false);
      if (t->names.empty()) r.fail("a record has no fields");
      return t;
    case 0x71:
      t->value_kind = ValueType::Kind::variant;
      labels(true, true);
      if (t->names.empty()) r.fail("a variant has no cases");
      return t;
    case 0x70:
      t->value_kind = ValueType::Kind::list;
      t->members.push_back(val_ref(r));
      return t;
    case 0x67:
      r.fail("fixed-length lists are not supported");
    case 0x6f: {
      t->value_kind = ValueType::Kind::tuple;
      const std::uint32_t n = r.count();
      for (std::uint32_t i = 0; i < n; ++i) t->members.push_back(val_ref(r));
      if (n == 0) r.fail("a tuple has no elements");
      return t;
    }
    case 0x6e:
      r.fail("flags are not supported");
    case 0x6d:
      t->value_kind = ValueType::Kind::enum_;
      labels(false, false);
      if (t->names.empty()) r.fail("an enum has no cases");
      return t;
    case 0x6b:
      t->value_kind = ValueType::Kind::option;
      t->members.push_back(val_ref(r));
      return t;
    case 0x6a:
      t->value_kind = ValueType::Kind::result;
      // Always two members, first the success type and then the error type, so their positions
      // keep their meaning when either is absent.
      t->members.push_back(optional_val_ref(r));
      t->members.push_back(optional_val_ref(r));
      return t;
    case 0x69:
    case 0x68:
      r.fail("resource handles are not supported");
    case 0x66:
    case 0x65:
      r.fail("streams and futures are not supported");
    default: {
      // A primitive can also stand as a definition of its own. The form is a single byte already
      // read, so its sign is extended by hand: 0x73 | 0x80 is 0xf3, which as a signed byte is -13,
      // the code of string.
      auto p = primitive_of(static_cast<std::int64_t>(static_cast<std::int8_t>(form | 0x80)), r);
      if (!p || form < 0x64) r.fail("0x" + hex(form) + " is not a type");
      t->value_kind = *p;
      return t;
    }
  }
}

// Reads a lift, which makes a component function from a core one, or a lower, which does the
// reverse. Both share the function index and the list of options.
std::shared_ptr<CanonDef> canon(Reader& r) {
  auto c = std::make_shared<CanonDef>();
  const std::uint8_t kind = r.byte();
  // Lift and lower have a second fixed byte that the built-ins lack, so it is consumed before the
  // switch that tells the kinds apart.
  if (kind == 0x00 || kind == 0x01) {
    if (r.byte() != 0x00) r.fail("a canonical function is malformed");
  }
  switch (kind) {
    case 0x00:
      c->lift = true;
      break;
    case 0x01:
      c->lift = false;
      break;
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x07:
      r.fail("resources are not supported");
    default:
      r.fail("the canonical built-in 0x" + hex(kind) + " is not supported");
  }
  c->func = r.u32();
  const std::uint32_t n = r.count();
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint8_t opt = r.byte();
    switch (opt) {
      // UTF-8 is the only string encoding accepted, so naming it leaves nothing to record.
      case 0x00:
        break;
      case 0x01:
      case 0x02:
        r.fail("strings other than UTF-8 are not supported");
      case 0x03:
        if (c->memory) r.fail("a canonical function names two memories");
        c->memory = r.u32();
        break;
      case 0x04:
        if (c->realloc) r.fail("a canonical function names two reallocation functions");
        c->realloc = r.u32();
        break;
      case 0x05:
        if (c->post_return) r.fail("a canonical function names two post-return functions");
        c->post_return = r.u32();
        break;
      case 0x06:
      case 0x07:
        r.fail("asynchronous functions are not supported");
      default:
        r.fail("0x" + hex(opt) + " is not a canonical option");
    }
  }
  // The type index follows the options, and only for a lift. Reading it for a lower would swallow
  // the first byte of the next definition.
  if (c->lift) c->type = r.u32();
  if (!c->lift && c->post_return) r.fail("a lowered function cannot have a post-return function");
  return c;
}

// Checks the eight bytes in front of a component or an embedded core module. `what` names the
// expected thing in the message.
void preamble(Reader& r, const std::uint8_t (&version)[4], const char* what) {
  const auto magic = r.take(4);
  if (!std::equal(magic.begin(), magic.end(), k_magic)) r.fail(std::string("this is not ") + what);
  const auto v = r.take(4);
  if (!std::equal(v.begin(), v.end(), version)) {
    // A plain core module is told apart first, to give a clearer message than a wrong version.
    // When a module is what was expected, this branch cannot be taken, as the version would have
    // matched.
    if (std::equal(v.begin(), v.end(), k_module_version)) r.fail("this is a core module, not a component");
    r.fail(std::string("this is not ") + what + " of the version this host reads");
  }
}

// Shared by all levels of one read. `modules` is a single flat list, so a module's number counts
// every module met before it, in nested components too.
struct Context {
  bool modules_by_index;
  std::vector<std::span<const std::uint8_t>>* modules;
};

// Reads the preamble, then sections until the bytes end. Sections may repeat and come in any
// order; `definitions` keeps the order of the bytes across all of them.
std::shared_ptr<ComponentDef> component(Reader& r, Context& ctx, int depth) {
  if (depth > k_max_nesting) r.fail("components nest too deep");
  preamble(r, k_component_version, "a component");
  auto c = std::make_shared<ComponentDef>();
  auto& defs = c->definitions;
  const auto add = [&](Definition d) { defs.push_back(std::move(d)); };
  while (!r.done()) {
    const std::uint8_t id = r.byte();
    const std::uint32_t size = r.u32();
    const std::size_t start = r.offset();
    const auto content = r.take(size);
    // The section gets a reader limited to its own bytes, while `r` already stands behind it. A
    // malformed section thus cannot read into its neighbour.
    Reader s = r.nested(content, start);
    // Modules and nested components each fill a section of their own and are not entries of a
    // counted list, so they are charged here, before their content is looked at.
    if (id == 1 || id == 4) r.add_parts(1);
    switch (id) {
      case 0:
        break;  // custom sections carry nothing the host needs
      case 1: {
        Definition d{Definition::Kind::core_module};
        // In the form written by component_layout(), the section holds just a module number.
        // Otherwise it holds the module, of which only the preamble is checked here.
        if (ctx.modules_by_index) {
          d.module = s.u32();
        } else {
          // Taking everything from `s` also satisfies the check for leftover bytes after the
          // switch.
          Reader m(s.take(s.remaining()), start);
          preamble(m, k_module_version, "a core module");
          d.module = static_cast<std::uint32_t>(ctx.modules->size());
          // Stores a view into the input, so the caller's bytes must outlive the list. The number
          // was taken from the size before this push and is therefore this entry's position.
          ctx.modules->push_back(content);
        }
        add(std::move(d));
        break;
      }
      case 2: {
        const std::uint32_t n = s.count();
        for (std::uint32_t i = 0; i < n; ++i) {
          auto inst = std::make_shared<CoreInstanceDef>();
          const std::uint8_t form = s.byte();
          if (form == 0x00) {
            inst->module = s.u32();
            const std::uint32_t args = s.count();
            for (std::uint32_t k = 0; k < args; ++k) {
              std::string name = s.name();
              if (s.byte() != 0x12) s.fail("a core instantiation argument must be an instance");
              inst->args.emplace_back(std::move(name), s.u32());
            }
          } else if (form == 0x01) {
            // The second form runs no module: it gathers existing core items under names and
            // presents them as an instance.
            inst->instantiate = false;
            const std::uint32_t exports = s.count();
            for (std::uint32_t k = 0; k < exports; ++k) {
              std::string name = s.name();
              const CoreSort sort = core_sort(s);
              inst->exports.push_back({std::move(name), sort, s.u32()});
            }
          } else {
            s.fail("a core instance is malformed");
          }
          Definition d{Definition::Kind::core_instance};
          d.core_instance = std::move(inst);
          add(std::move(d));
        }
        break;
      }
      case 3: {
        const std::uint32_t n = s.count();
        for (std::uint32_t i = 0; i < n; ++i) {
          core_type(s, 0);
          add(Definition{Definition::Kind::core_type});
        }
        break;
      }
      case 4: {
        Definition d{Definition::Kind::component};
        // `s` spans exactly the nested component, preamble included. The context is passed on, so
        // its modules join the same list.
        d.component = component(s, ctx, depth + 1);
        add(std::move(d));
        break;
      }
      case 5: {
        const std::uint32_t n = s.count();
        for (std::uint32_t i = 0; i < n; ++i) {
          auto inst = std::make_shared<InstanceDef>();
          const std::uint8_t form = s.byte();
          if (form == 0x00) {
            inst->component = s.u32();
            const std::uint32_t args = s.count();
            for (std::uint32_t k = 0; k < args; ++k) {
              std::string name = s.name();
              inst->args.emplace_back(std::move(name), sort_index(s));
            }
          } else if (form == 0x01) {
            inst->instantiate = false;
            const std::uint32_t exports = s.count();
            for (std::uint32_t k = 0; k < exports; ++k) {
              std::string name = extern_name(s);
              inst->exports.emplace_back(std::move(name), sort_index(s));
            }
          } else {
            s.fail("an instance is malformed");
          }
          Definition d{Definition::Kind::instance};
          d.instance = std::move(inst);
          add(std::move(d));
        }
        break;
      }
      case 6: {
        const std::uint32_t n = s.count();
        for (std::uint32_t i = 0; i < n; ++i) {
          Definition d{Definition::Kind::alias};
          d.alias = alias(s);
          add(std::move(d));
        }
        break;
      }
      case 7: {
        const std::uint32_t n = s.count();
        for (std::uint32_t i = 0; i < n; ++i) {
          Definition d{Definition::Kind::type};
          d.type = type_def(s, 0);
          add(std::move(d));
        }
        break;
      }
      case 8: {
        const std::uint32_t n = s.count();
        for (std::uint32_t i = 0; i < n; ++i) {
          Definition d{Definition::Kind::canon};
          d.canon = canon(s);
          add(std::move(d));
        }
        break;
      }
      case 9:
        s.fail("component start functions are not supported");
      case 10: {
        const std::uint32_t n = s.count(Reader::Listing::imports);
        for (std::uint32_t i = 0; i < n; ++i) {
          auto import = std::make_shared<ImportDef>();
          import->name = extern_name(s);
          import->desc = extern_desc(s);
          Definition d{Definition::Kind::import};
          d.import = std::move(import);
          add(std::move(d));
        }
        break;
      }
      case 11: {
        const std::uint32_t n = s.count();
        for (std::uint32_t i = 0; i < n; ++i) {
          auto e = std::make_shared<ExportDef>();
          e->name = extern_name(s);
          e->item = sort_index(s);
          // An export may state its type after the item; without one, `desc` is left as
          // ImportDef's counterpart ExportDef creates it.
          const std::uint8_t has_desc = s.byte();
          if (has_desc == 0x01) {
            e->desc = extern_desc(s);
          } else if (has_desc != 0x00) {
            s.fail("an export's type is malformed");
          }
          Definition d{Definition::Kind::export_};
          d.export_ = std::move(e);
          add(std::move(d));
        }
        break;
      }
      case 12:
        s.fail("values are not supported");
      default:
        s.fail(std::to_string(id) + " is not a section of a component");
    }
    // A section must be used up exactly, or its stated size and its content disagree. Custom
    // sections are exempt because their content is not read.
    if (!s.done() && id != 0) s.fail("a section has bytes after its end");
  }
  return c;
}

// The inverse of Reader::u32(), in as few bytes as possible: 300 becomes ac 02. The do-while makes
// 0 come out as one byte instead of none.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  do {
    std::uint8_t b = v & 0x7f;
    v >>= 7;
    if (v) b |= 0x80;
    out.push_back(b);
  } while (v);
}

// Copies a component with each core module replaced by its number and custom sections left out.
// `next_module` is shared through the recursion and modules are met in the same order as in
// component(), so the numbers match positions in the list that component() builds.
void layout(Reader& r, std::vector<std::uint8_t>& out, std::uint32_t& next_module, int depth) {
  if (depth > k_max_nesting) r.fail("components nest too deep");
  const auto head = r.take(8);
  out.insert(out.end(), head.begin(), head.end());
  while (!r.done()) {
    const std::uint8_t id = r.byte();
    const std::uint32_t size = r.u32();
    const std::size_t start = r.offset();
    const auto content = r.take(size);
    std::vector<std::uint8_t> body;
    if (id == 1) {
      // The first module's section shrinks to 01 01 00: the id, a size of one byte, and number 0.
      put_u32(body, next_module++);
    } else if (id == 4) {
      Reader nested(content, start);
      layout(nested, body, next_module, depth + 1);
    } else if (id == 0) {
      continue;
    } else {
      body.assign(content.begin(), content.end());
    }
    out.push_back(id);
    // The size is written from the rebuilt body, since replacing modules or dropping custom
    // sections inside a nested component changes its length.
    put_u32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
  }
}

}  // namespace

// The result is the form that read_component() takes with `modules_by_index` set. The reader here
// has no budget, so only the nesting limit applies.
std::expected<std::vector<std::uint8_t>, std::string> component_layout(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> out;
  std::uint32_t next_module = 0;
  try {
    Reader r(bytes, 0);
    layout(r, out, next_module, 0);
  } catch (const Failure& f) {
    return std::unexpected(f.text);
  }
  return out;
}

// On success `modules` holds views into `bytes`, which must stay alive as long as they are used;
// with `modules_by_index` set the list stays empty. A failure returns only the text, and the
// partly built tree is dropped.
std::expected<ReadComponent, std::string> read_component(std::span<const std::uint8_t> bytes, bool modules_by_index) {
  ReadComponent out;
  Context ctx{modules_by_index, &out.modules};
  Budget budget;
  try {
    Reader r(bytes, 0, &budget);
    out.root = component(r, ctx, 0);
  } catch (const Failure& f) {
    return std::unexpected(f.text);
  }
  return out;
}

}  // namespace morvik::wasm::component
