#pragma once
// The types of the component model as this host checks them: value types compared by structure
// (names, cases and their order count), function types, and the types of instances and
// components as maps from export and import names. The subset the extension world uses: no
// resources, no asynchronous types, no flags and no floats.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace morvik::wasm::component {

struct ValueType;
using ValueTypePtr = std::shared_ptr<const ValueType>;

struct ValueType {
  enum class Kind : std::uint8_t {
    bool_,
    s8,
    u8,
    s16,
    u16,
    s32,
    u32,
    s64,
    u64,
    char_,
    string,
    record,
    variant,
    list,
    tuple,
    enum_,
    option,
    result,
  };
  Kind kind = Kind::bool_;
  // Field names of a record, case names of a variant and of an enum.
  std::vector<std::string> names;
  // Field types of a record, element types of a tuple, case payloads of a variant (null for a case
  // without one), the element of a list and of an option, the ok and error types of a result (null
  // where absent).
  std::vector<ValueTypePtr> types;
  // How many nodes the type has written out, and how deep it nests: types are shared, so a few
  // definitions can describe a huge tree, which readers refuse before anything walks it.
  std::uint64_t size = 1;
  std::uint32_t depth = 1;
};

// The largest type the host walks: nodes written out, and nesting.
inline constexpr std::uint64_t k_max_type_size = 65'536;
inline constexpr std::uint32_t k_max_type_depth = 64;

ValueTypePtr primitive(ValueType::Kind kind);
ValueTypePtr record_type(std::vector<std::pair<std::string, ValueTypePtr>> fields);
ValueTypePtr variant_type(std::vector<std::pair<std::string, ValueTypePtr>> cases);
ValueTypePtr enum_type(std::vector<std::string> names);
ValueTypePtr list_type(ValueTypePtr element);
ValueTypePtr tuple_type(std::vector<ValueTypePtr> elements);
ValueTypePtr option_type(ValueTypePtr some);
ValueTypePtr result_type(ValueTypePtr ok, ValueTypePtr error);

// Structural equality: kinds, names, order and member types all agree.
bool same_type(const ValueType& a, const ValueType& b);
bool same_type(const ValueTypePtr& a, const ValueTypePtr& b);
// The type as WIT writes it ("result<string, host-error>" spelt out structurally), for messages.
std::string describe(const ValueType& type);

struct FuncSig {
  std::vector<std::pair<std::string, ValueTypePtr>> params;
  ValueTypePtr result;  // null for none
};
bool same_sig(const FuncSig& a, const FuncSig& b);
std::string describe(const FuncSig& sig);

struct InstanceType;
struct ComponentType;
struct CoreModuleType;

// What an import or export is.
struct ExternType {
  enum class Kind : std::uint8_t { core_module, func, type, component, instance };
  Kind kind = Kind::func;
  std::shared_ptr<const FuncSig> func;
  ValueTypePtr type;  // a type export or import: the type it equals
  std::shared_ptr<const InstanceType> instance;
  std::shared_ptr<const ComponentType> component;
  std::shared_ptr<const CoreModuleType> core_module;
};

struct InstanceType {
  std::map<std::string, ExternType> exports;
};

struct ComponentType {
  std::vector<std::pair<std::string, ExternType>> imports;
  std::map<std::string, ExternType> exports;
};

// A core module as a component sees it: what it imports and exports, by kind only.
struct CoreModuleType {
  std::vector<std::pair<std::string, std::string>> imports;  // module and field
  std::map<std::string, std::uint8_t> exports;               // name and core sort
};

// Whether `given` may stand where `wanted` is asked for: the same kind; for functions the same
// signature; for types the same type; for instances every export `wanted` names is in `given` and
// may stand for it. Fails with a sentence naming what differs, `path` first.
std::optional<std::string> mismatch(const ExternType& wanted, const ExternType& given, const std::string& path);

}  // namespace morvik::wasm::component
