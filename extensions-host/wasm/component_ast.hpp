#pragma once
// A component as its binary format spells it: the definitions of each (nested) component in the
// order they come, with index references still unresolved. The reader builds it; the checker
// resolves and types it; the instantiation walks it.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "extensions-host/wasm/component_types.hpp"

namespace morvik::wasm::component {

enum class CoreSort : std::uint8_t {
  func = 0x00,
  table = 0x01,
  memory = 0x02,
  global = 0x03,
  type = 0x10,
  module = 0x11,
  instance = 0x12
};
enum class Sort : std::uint8_t { core, func, value, type, component, instance };

struct SortRef {
  Sort sort = Sort::func;
  CoreSort core = CoreSort::func;  // when `sort` is core
};

struct SortIndex {
  SortRef sort;
  std::uint32_t index = 0;
};

// A value type where it is used: a primitive, or the index of a defined type.
struct ValRef {
  std::optional<ValueType::Kind> primitive;
  std::uint32_t index = 0;
};

struct ExternDesc {
  ExternType::Kind kind = ExternType::Kind::func;
  std::uint32_t index = 0;  // the type (core type for a module) it is of, or the bound's type
};

struct TypeDef;

// One declaration inside an instance or component type.
struct AliasDef;
struct Decl {
  enum class Kind : std::uint8_t { core_type, type, alias, import, export_ };
  Kind kind = Kind::type;
  std::shared_ptr<TypeDef> type;
  std::shared_ptr<AliasDef> alias;
  std::string name;
  ExternDesc desc;
};

// A type definition as written.
struct TypeDef {
  enum class Kind : std::uint8_t { value, func, component, instance };
  Kind kind = Kind::value;
  // value types
  ValueType::Kind value_kind = ValueType::Kind::bool_;
  std::vector<std::string> names;
  std::vector<std::optional<ValRef>>
      members;  // record fields, variant payloads, tuple, list/option element, result ok/err
  // function types
  std::vector<std::pair<std::string, ValRef>> params;
  std::optional<ValRef> result;
  // instance and component types
  std::vector<Decl> decls;
};

struct AliasDef {
  enum class Target : std::uint8_t { export_, core_export, outer };
  SortRef sort;
  Target target = Target::export_;
  std::uint32_t instance = 0;  // export_, core_export
  std::string name;            // export_, core_export
  std::uint32_t outer_count = 0;
  std::uint32_t outer_index = 0;
};

struct CoreInstanceDef {
  bool instantiate = true;
  std::uint32_t module = 0;
  std::vector<std::pair<std::string, std::uint32_t>> args;  // import module name, core instance
  struct Export {
    std::string name;
    CoreSort sort;
    std::uint32_t index;
  };
  std::vector<Export> exports;
};

struct InstanceDef {
  bool instantiate = true;
  std::uint32_t component = 0;
  std::vector<std::pair<std::string, SortIndex>> args;     // instantiate: import name, item
  std::vector<std::pair<std::string, SortIndex>> exports;  // inline exports
};

struct CanonDef {
  bool lift = true;
  std::uint32_t func = 0;  // the core function lifted, or the function lowered
  std::uint32_t type = 0;  // lift: the function type
  std::optional<std::uint32_t> memory;
  std::optional<std::uint32_t> realloc;
  std::optional<std::uint32_t> post_return;
  // Filled by the checker: the component-level signature.
  std::shared_ptr<const FuncSig> sig;
};

struct ImportDef {
  std::string name;
  ExternDesc desc;
};

struct ExportDef {
  std::string name;
  SortIndex item;
  std::optional<ExternDesc> desc;
};

struct ComponentDef;

struct Definition {
  enum class Kind : std::uint8_t {
    core_module,
    core_instance,
    core_type,
    component,
    instance,
    alias,
    type,
    canon,
    import,
    export_
  };
  Kind kind = Kind::type;
  std::uint32_t module = 0;  // core_module: index into the component's list of core modules
  std::shared_ptr<CoreInstanceDef> core_instance;
  std::shared_ptr<ComponentDef> component;
  std::shared_ptr<InstanceDef> instance;
  std::shared_ptr<AliasDef> alias;
  std::shared_ptr<TypeDef> type;
  std::shared_ptr<CanonDef> canon;
  std::shared_ptr<ImportDef> import;
  std::shared_ptr<ExportDef> export_;
};

struct ComponentDef {
  std::vector<Definition> definitions;
};

// A component read from its binary form: the outermost definition and every core module of the
// whole tree, in the order they were met (each module's bytes as they stand in the input).
struct ReadComponent {
  std::shared_ptr<ComponentDef> root;
  std::vector<std::span<const std::uint8_t>> modules;
};

// Reads the binary form. Only the subset this host runs is accepted: every other construct
// (resources, asynchronous functions, flags, floats, start functions, values, encodings but UTF-8)
// is refused by name. `modules_by_index` reads a layout instead, whose core module sections carry
// an index into a list kept elsewhere. Never reads past `bytes`; fails with a sentence naming the
// byte offset.
std::expected<ReadComponent, std::string> read_component(std::span<const std::uint8_t> bytes,
                                                         bool modules_by_index = false);

// The same bytes with every core module replaced by its number in reading order: what the
// compiled-program cache keeps beside the rewritten modules.
std::expected<std::vector<std::uint8_t>, std::string> component_layout(std::span<const std::uint8_t> bytes);

}  // namespace morvik::wasm::component
