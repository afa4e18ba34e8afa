/*
 * Builds value types as immutable shared trees, compares them by structure and spells them out for
 * messages, then uses both to decide whether one import or export can stand in for another. The
 * builders funnel into `make`, which records each tree's written-out size and nesting depth as it
 * is assembled. Control comes in at `mismatch`, which picks a comparison by kind, recurses through
 * instance exports and hands back a sentence on the first difference. The comparisons and
 * `describe` recurse over whole trees without a limit of their own, so size and depth have to be
 * checked beforehand.
 */
#include "extensions-host/wasm/component_types.hpp"

#include <algorithm>
#include <array>

namespace morvik::wasm::component {
namespace {

using Kind = ValueType::Kind;

// Size and depth are derived bottom-up from members that already carry theirs, so nothing is
// walked here. A tuple of two `u8` gets size 1+1+1 = 3 and depth 2; a tuple holding that tuple
// twice gets 1+3+3 = 7 and depth 3, even though both slots share one node.
ValueTypePtr make(Kind kind, std::vector<std::string> names, std::vector<ValueTypePtr> types) {
  auto t = std::make_shared<ValueType>();
  t->kind = kind;
  t->names = std::move(names);
  t->types = std::move(types);
  for (const auto& member : t->types) {
    // A null member stands for an absent payload or result type; it adds no size and no depth.
    if (!member) continue;
    // Sharing lets sizes double with each level, so the sum saturates at 2^62. Both operands stay
    // at or below that, which keeps their sum within 64 bits before `min` cuts it.
    t->size = std::min<std::uint64_t>(t->size + member->size, std::uint64_t{1} << 62);
    t->depth = std::max(t->depth, member->depth + 1);
  }
  return t;
}

std::string join_names(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + names[i];
  return out;
}

}  // namespace

ValueTypePtr primitive(Kind kind) {
  // Built once and shared, so equal primitives are the same pointer and `same_type` can stop at
  // the pointer check. The loop casts 0 to 10 to kinds, which relies on the primitives being the
  // first eleven enumerators; a later kind such as `record` makes `at` throw.
  static const auto all = [] {
    std::array<ValueTypePtr, 11> made;
    for (std::size_t i = 0; i < made.size(); ++i) made[i] = make(static_cast<Kind>(i), {}, {});
    return made;
  }();
  return all.at(static_cast<std::size_t>(kind));
}

ValueTypePtr record_type(std::vector<std::pair<std::string, ValueTypePtr>> fields) {
  std::vector<std::string> names;
  std::vector<ValueTypePtr> types;
  for (auto& [name, type] : fields) {
    names.push_back(std::move(name));
    types.push_back(std::move(type));
  }
  return make(Kind::record, std::move(names), std::move(types));
}

ValueTypePtr variant_type(std::vector<std::pair<std::string, ValueTypePtr>> cases) {
  std::vector<std::string> names;
  std::vector<ValueTypePtr> types;
  for (auto& [name, type] : cases) {
    names.push_back(std::move(name));
    types.push_back(std::move(type));
  }
  return make(Kind::variant, std::move(names), std::move(types));
}

ValueTypePtr enum_type(std::vector<std::string> names) { return make(Kind::enum_, std::move(names), {}); }
ValueTypePtr list_type(ValueTypePtr element) { return make(Kind::list, {}, {std::move(element)}); }
ValueTypePtr tuple_type(std::vector<ValueTypePtr> elements) { return make(Kind::tuple, {}, std::move(elements)); }
ValueTypePtr option_type(ValueTypePtr some) { return make(Kind::option, {}, {std::move(some)}); }
ValueTypePtr result_type(ValueTypePtr ok, ValueTypePtr error) {
  return make(Kind::result, {}, {std::move(ok), std::move(error)});
}

bool same_type(const ValueTypePtr& a, const ValueTypePtr& b) {
  // Two absent types match; an absent one does not match a present one.
  if (!a || !b) return !a && !b;
  return a == b || same_type(*a, *b);
}

bool same_type(const ValueType& a, const ValueType& b) {
  if (a.kind != b.kind || a.names != b.names || a.types.size() != b.types.size()) return false;
  for (std::size_t i = 0; i < a.types.size(); ++i) {
    if (!same_type(a.types[i], b.types[i])) return false;
  }
  return true;
}

std::string describe(const ValueType& t) {
  // Indexed by the enumerator's value, so the order has to follow `Kind`.
  static constexpr std::array<const char*, 11> names = {"bool", "s8",  "u8",  "s16",  "u16",   "s32",
                                                        "u32",  "s64", "u64", "char", "string"};
  const auto sub = [](const ValueTypePtr& p) { return p ? describe(*p) : std::string("_"); };
  switch (t.kind) {
    case Kind::record: {
      std::string out = "record { ";
      for (std::size_t i = 0; i < t.names.size(); ++i) out += (i ? ", " : "") + t.names[i] + ": " + sub(t.types[i]);
      return out + " }";
    }
    case Kind::variant: {
      std::string out = "variant { ";
      for (std::size_t i = 0; i < t.names.size(); ++i)
        out += (i ? ", " : "") + t.names[i] + (t.types[i] ? "(" + describe(*t.types[i]) + ")" : "");
      return out + " }";
    }
    case Kind::enum_:
      return "enum { " + join_names(t.names) + " }";
    case Kind::list:
      return "list<" + sub(t.types[0]) + ">";
    case Kind::option:
      return "option<" + sub(t.types[0]) + ">";
    case Kind::result:
      return "result<" + sub(t.types[0]) + ", " + sub(t.types[1]) + ">";
    case Kind::tuple: {
      std::string out = "tuple<";
      for (std::size_t i = 0; i < t.types.size(); ++i) out += (i ? ", " : "") + sub(t.types[i]);
      return out + ">";
    }
    default:
      return names.at(static_cast<std::size_t>(t.kind));
  }
}

// Parameter names count as well as types: `func(a: u8)` and `func(b: u8)` differ.
bool same_sig(const FuncSig& a, const FuncSig& b) {
  if (a.params.size() != b.params.size() || !same_type(a.result, b.result)) return false;
  for (std::size_t i = 0; i < a.params.size(); ++i) {
    if (a.params[i].first != b.params[i].first || !same_type(a.params[i].second, b.params[i].second)) return false;
  }
  return true;
}

std::string describe(const FuncSig& sig) {
  std::string out = "func(";
  for (std::size_t i = 0; i < sig.params.size(); ++i)
    out += (i ? ", " : "") + sig.params[i].first + ": " + describe(*sig.params[i].second);
  out += ")";
  if (sig.result) out += " -> " + describe(*sig.result);
  return out;
}

namespace {

const char* kind_word(ExternType::Kind kind) {
  switch (kind) {
    case ExternType::Kind::core_module:
      return "a core module";
    case ExternType::Kind::func:
      return "a function";
    case ExternType::Kind::type:
      return "a type";
    case ExternType::Kind::component:
      return "a component";
    case ExternType::Kind::instance:
      return "an instance";
  }
  return "something";
}

}  // namespace

std::optional<std::string> mismatch(const ExternType& wanted, const ExternType& given, const std::string& path) {
  if (wanted.kind != given.kind)
    return "`" + path + "` is " + kind_word(given.kind) + " where " + kind_word(wanted.kind) + " is expected";
  switch (wanted.kind) {
    case ExternType::Kind::func:
      if (!same_sig(*wanted.func, *given.func))
        return "`" + path + "` has the type " + describe(*given.func) + " where " + describe(*wanted.func) +
               " is expected";
      return std::nullopt;
    case ExternType::Kind::type:
      if (!same_type(wanted.type, given.type))
        return "the type `" + path + "` is " + describe(*given.type) + " where " + describe(*wanted.type) +
               " is expected";
      return std::nullopt;
    case ExternType::Kind::instance:
      // Walks what is wanted, so extra exports in `given` go unnoticed. The path grows with each
      // step: export `log` of `host` is reported as `host/log`.
      for (const auto& [name, type] : wanted.instance->exports) {
        const auto it = given.instance->exports.find(name);
        if (it == given.instance->exports.end()) return "`" + path + "` has no export `" + name + "`";
        if (auto why = mismatch(type, it->second, path + "/" + name)) return why;
      }
      return std::nullopt;
    // Equal kinds are not enough here: these two are refused even when both sides agree.
    case ExternType::Kind::component:
    case ExternType::Kind::core_module:
      return "`" + path + "` is " + kind_word(wanted.kind) + ", which this host does not link";
  }
  return std::nullopt;
}

}  // namespace morvik::wasm::component
