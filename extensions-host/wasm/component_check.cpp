// The checker: resolves the types of a read component and checks every index, argument and
// ascription before anything runs.

#include <algorithm>
#include <string>

#include "extensions-host/wasm/canonical_abi.hpp"
#include "extensions-host/wasm/component.hpp"

namespace morvik::wasm::component {
namespace {

// Carries the sentence of the first thing found wrong out of any depth of nesting. check_component
// catches it and turns it into an error value, so the helpers below can return plain results.
struct Failure {
  std::string text;
};
[[noreturn]] void fail(std::string text) { throw Failure{std::move(text)}; }

// One entry of the type index space. The pointer that is set tells which kind of type it is, and
// users test the one they need for null. The braces that build entries go by position, so the
// order of the fields matters.
struct TypeEntry {
  ValueTypePtr value;
  std::shared_ptr<const FuncSig> func;
  std::shared_ptr<const InstanceType> instance;
  std::shared_ptr<const ComponentType> component;
};

// The index spaces of one component, or of one instance or component type, as the checker sees them.
struct Scope {
  // Points at the scope of the enclosing call, which lives on the stack for as long as this one
  // does. Null only for the outermost component.
  const Scope* parent = nullptr;
  std::vector<TypeEntry> types;
  // A bare count, as are the core counters below: the checker only asks whether such an index
  // exists, so nothing else is kept about the item.
  std::uint32_t core_types = 0;
  std::vector<std::shared_ptr<const FuncSig>> funcs;
  std::vector<std::shared_ptr<const InstanceType>> instances;
  std::vector<std::shared_ptr<const ComponentType>> components;
  std::vector<std::shared_ptr<const CoreModuleType>> core_modules;
  // For each core instance, the names it exports and the sort of each.
  std::vector<std::map<std::string, CoreSort>> core_instances;
  std::uint32_t core_funcs = 0;
  std::uint32_t core_tables = 0;
  std::uint32_t core_memories = 0;
  std::uint32_t core_globals = 0;
  // A list, because the order of imports is part of the component's type. Exports are looked up by
  // name and go in a map.
  std::vector<std::pair<std::string, ExternType>> imports;
  std::map<std::string, ExternType> exports;
};

// Every lookup in an index space that holds entries goes through here. The spaces fill in
// definition order, so an index to something defined later fails just like one that never exists:
// with 3 entries, 2 is the last that passes.
template <class T>
const T& at(const std::vector<T>& space, std::uint32_t index, const char* what) {
  if (index >= space.size()) fail(std::string(what) + " " + std::to_string(index) + " does not exist");
  return space[index];
}

void count_at(std::uint32_t count, std::uint32_t index, const char* what) {
  if (index >= count) fail(std::string(what) + " " + std::to_string(index) + " does not exist");
}

ValueTypePtr resolve(const Scope& scope, const ValRef& ref) {
  if (ref.primitive) return primitive(*ref.primitive);
  const TypeEntry& entry = at(scope.types, ref.index, "type");
  // The index exists but names a function, instance or component type, which cannot stand where a
  // value is expected.
  if (!entry.value) fail("type " + std::to_string(ref.index) + " is not a value type");
  return entry.value;
}

// Applied to each compound type as it is built, before it can become a member of another, so
// nesting cannot grow past the limits step by step. A type exactly at a limit passes.
ValueTypePtr checked(ValueTypePtr t) {
  if (t->size > k_max_type_size || t->depth > k_max_type_depth) fail("a type is too large for this host");
  return t;
}

// Declared early because instance and component types contain declarations, which may define types
// in turn.
TypeEntry define_type(const Scope& scope, const TypeDef& def);

ExternType extern_type(const Scope& scope, const ExternDesc& desc) {
  ExternType out;
  out.kind = desc.kind;
  switch (desc.kind) {
    case ExternType::Kind::func:
      // The entry may be of another kind, in which case its func is null and the next line refuses
      // it. The other cases work the same way with their own pointer.
      out.func = at(scope.types, desc.index, "type").func;
      if (!out.func) fail("type " + std::to_string(desc.index) + " is not a function type");
      break;
    case ExternType::Kind::type:
      out.type = at(scope.types, desc.index, "type").value;
      if (!out.type) fail("only value types can be imported or exported as types");
      break;
    case ExternType::Kind::instance:
      out.instance = at(scope.types, desc.index, "type").instance;
      if (!out.instance) fail("type " + std::to_string(desc.index) + " is not an instance type");
      break;
    case ExternType::Kind::component:
      out.component = at(scope.types, desc.index, "type").component;
      if (!out.component) fail("type " + std::to_string(desc.index) + " is not a component type");
      break;
    case ExternType::Kind::core_module:
      fail("core modules cannot be imported or exported here");
  }
  return out;
}

// Adds what an import or export declares to the index space of its kind.
void introduce(Scope& scope, const ExternType& type) {
  switch (type.kind) {
    case ExternType::Kind::func:
      scope.funcs.push_back(type.func);
      break;
    case ExternType::Kind::type:
      scope.types.push_back({type.type});
      break;
    case ExternType::Kind::instance:
      scope.instances.push_back(type.instance);
      break;
    case ExternType::Kind::component:
      scope.components.push_back(type.component);
      break;
    // Nothing to add, as extern_type and item_type both refuse core modules before a type of this
    // kind can arrive.
    case ExternType::Kind::core_module:
      break;
  }
}

void declare_import(Scope& scope, const std::string& name, ExternType type) {
  for (const auto& [known, _] : scope.imports) {
    if (known == name) fail("`" + name + "` is imported twice");
  }
  scope.imports.emplace_back(name, type);
  introduce(scope, type);
}

void declare_export(Scope& scope, const std::string& name, ExternType type) {
  // emplace leaves the map alone when the name is taken, so a duplicate is caught before it can
  // claim an index.
  if (!scope.exports.emplace(name, type).second) fail("`" + name + "` is exported twice");
  introduce(scope, type);
}

// A count of 0 is the scope itself, 1 its parent. The walk fails at the outermost scope, so a huge
// count costs no more steps than the nesting is deep.
const Scope& outer(const Scope& scope, std::uint32_t count) {
  const Scope* s = &scope;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!s->parent) fail("an outer alias reaches past the outermost component");
    s = s->parent;
  }
  return *s;
}

// Gives an item from elsewhere the next index in this scope's own space. Types and signatures are
// shared by pointer.
void alias(Scope& scope, const AliasDef& a) {
  switch (a.target) {
    case AliasDef::Target::outer: {
      const Scope& from = outer(scope, a.outer_count);
      if (a.sort.sort == Sort::type) {
        // With a count of 0 this appends an element of the vector to the vector itself, which
        // push_back allows even when it has to reallocate.
        scope.types.push_back(at(from.types, a.outer_index, "type"));
      } else if (a.sort.sort == Sort::component) {
        scope.components.push_back(at(from.components, a.outer_index, "component"));
      } else if (a.sort.sort == Sort::core && a.sort.core == CoreSort::module) {
        scope.core_modules.push_back(at(from.core_modules, a.outer_index, "core module"));
      } else if (a.sort.sort == Sort::core && a.sort.core == CoreSort::type) {
        count_at(from.core_types, a.outer_index, "core type");
        ++scope.core_types;
      } else {
        fail("only types, components and modules can be aliased from outside");
      }
      return;
    }
    case AliasDef::Target::export_: {
      const auto& instance = at(scope.instances, a.instance, "instance");
      const auto it = instance->exports.find(a.name);
      if (it == instance->exports.end())
        fail("instance " + std::to_string(a.instance) + " has no export `" + std::string(a.name) + "`");
      // Lives in the InstanceType on the heap, so it stays valid when introduce makes
      // scope.instances grow. The reference named instance points into that vector and must not be
      // used after the call.
      const ExternType& type = it->second;
      // introduce picks the index space from the kind of the type, not from the sort the alias
      // states. Without this test a wrong sort would put the item in a space the alias did not
      // name.
      const bool fits = (a.sort.sort == Sort::func && type.kind == ExternType::Kind::func) ||
                        (a.sort.sort == Sort::type && type.kind == ExternType::Kind::type) ||
                        (a.sort.sort == Sort::instance && type.kind == ExternType::Kind::instance) ||
                        (a.sort.sort == Sort::component && type.kind == ExternType::Kind::component);
      if (!fits)
        fail("the export `" + std::string(a.name) + "` of instance " + std::to_string(a.instance) +
             " is not of the kind its alias says");
      introduce(scope, type);
      return;
    }
    case AliasDef::Target::core_export: {
      const auto& instance = at(scope.core_instances, a.instance, "core instance");
      const auto it = instance.find(a.name);
      if (it == instance.end())
        fail("core instance " + std::to_string(a.instance) + " has no export `" + std::string(a.name) + "`");
      // The sort has to match because it decides which counter below goes up, and so which index
      // later definitions use.
      if (it->second != a.sort.core)
        fail("the core export `" + std::string(a.name) + "` is not of the kind its alias says");
      switch (a.sort.core) {
        case CoreSort::func:
          ++scope.core_funcs;
          break;
        case CoreSort::table:
          ++scope.core_tables;
          break;
        case CoreSort::memory:
          ++scope.core_memories;
          break;
        case CoreSort::global:
          ++scope.core_globals;
          break;
        default:
          fail("only functions, tables, memories and globals are exported by core instances");
      }
      return;
    }
  }
}

// Goes through the declarations in order, so each one sees only those before it. Inside a type,
// imports and exports take indices just as they do in a real component.
void declarations(Scope& scope, const std::vector<Decl>& decls) {
  for (const auto& d : decls) {
    switch (d.kind) {
      case Decl::Kind::core_type:
        ++scope.core_types;
        break;
      case Decl::Kind::type:
        // The new type is complete before it is appended, so it cannot refer to itself by index.
        scope.types.push_back(define_type(scope, *d.type));
        break;
      case Decl::Kind::alias:
        alias(scope, *d.alias);
        break;
      case Decl::Kind::import:
        declare_import(scope, d.name, extern_type(scope, d.desc));
        break;
      case Decl::Kind::export_:
        declare_export(scope, d.name, extern_type(scope, d.desc));
        break;
    }
  }
}

TypeEntry define_type(const Scope& scope, const TypeDef& def) {
  switch (def.kind) {
    case TypeDef::Kind::func: {
      auto sig = std::make_shared<FuncSig>();
      for (const auto& [name, ref] : def.params) sig->params.emplace_back(name, resolve(scope, ref));
      if (def.result) sig->result = resolve(scope, *def.result);
      // Braces fill TypeEntry from the front, so the leading null stands for the value type that
      // this entry is not.
      return {nullptr, std::move(sig)};
    }
    case TypeDef::Kind::instance:
    case TypeDef::Kind::component: {
      // Declarations get index spaces of their own, starting at 0, and reach the enclosing ones
      // only through outer aliases. The scope ends with this block, but the types made in it live
      // on through shared pointers.
      Scope inner;
      inner.parent = &scope;
      declarations(inner, def.decls);
      if (def.kind == TypeDef::Kind::instance) {
        auto type = std::make_shared<InstanceType>();
        type->exports = std::move(inner.exports);
        return {nullptr, nullptr, std::move(type)};
      }
      auto type = std::make_shared<ComponentType>();
      type->imports = std::move(inner.imports);
      type->exports = std::move(inner.exports);
      return {nullptr, nullptr, nullptr, std::move(type)};
    }
    case TypeDef::Kind::value:
      break;
  }
  // An absent member becomes a null type, as for a variant case without a payload or a result
  // without an error type.
  const auto member = [&](std::size_t i) -> ValueTypePtr {
    return def.members.at(i) ? resolve(scope, *def.members.at(i)) : nullptr;
  };
  // Pairs names and members by position, so the definition needs a member entry, possibly empty,
  // for each name.
  const auto named = [&] {
    std::vector<std::pair<std::string, ValueTypePtr>> out;
    for (std::size_t i = 0; i < def.names.size(); ++i) out.emplace_back(def.names[i], member(i));
    return out;
  };
  switch (def.value_kind) {
    case ValueType::Kind::record:
      return {checked(record_type(named()))};
    case ValueType::Kind::variant:
      return {checked(variant_type(named()))};
    case ValueType::Kind::enum_:
      return {enum_type(def.names)};
    case ValueType::Kind::list:
      return {checked(list_type(member(0)))};
    case ValueType::Kind::option:
      return {checked(option_type(member(0)))};
    case ValueType::Kind::result:
      // Member 0 is the ok type and member 1 the error type.
      return {checked(result_type(member(0), member(1)))};
    case ValueType::Kind::tuple: {
      std::vector<ValueTypePtr> elements;
      for (std::size_t i = 0; i < def.members.size(); ++i) elements.push_back(member(i));
      return {checked(tuple_type(std::move(elements)))};
    }
    default:
      // The compound kinds are handled above, so what is left is a primitive given an index of its
      // own.
      return {primitive(def.value_kind)};
  }
}

// Describes the item an index stands for in this scope. Instantiation arguments, inline exports
// and component exports all use it, so they accept the same sorts.
ExternType item_type(const Scope& scope, const SortIndex& item) {
  ExternType out;
  switch (item.sort.sort) {
    case Sort::func:
      out.kind = ExternType::Kind::func;
      out.func = at(scope.funcs, item.index, "function");
      return out;
    case Sort::instance:
      out.kind = ExternType::Kind::instance;
      out.instance = at(scope.instances, item.index, "instance");
      return out;
    case Sort::component:
      out.kind = ExternType::Kind::component;
      out.component = at(scope.components, item.index, "component");
      return out;
    case Sort::type:
      out.kind = ExternType::Kind::type;
      out.type = at(scope.types, item.index, "type").value;
      if (!out.type) fail("only value types can be passed or exported as types");
      return out;
    default:
      fail("core items cannot be passed or exported by a component");
  }
}

std::shared_ptr<const CoreModuleType> core_module_type(const CompiledModule& module) {
  auto type = std::make_shared<CoreModuleType>();
  for (const auto& i : module.imports()) type->imports.emplace_back(i.module, i.name);
  // The kind is kept as a number that core_instance casts to CoreSort, so the two enumerations
  // must agree on their values for functions, tables, memories and globals.
  for (const auto& e : module.exports()) type->exports.emplace(e.name, static_cast<std::uint8_t>(e.kind));
  return type;
}

// A lift makes a component function out of a core function, a lower does the reverse. That decides
// which space func indexes, where the signature comes from and which space the result joins.
void check_canon(Scope& scope, CanonDef& c) {
  if (c.memory) count_at(scope.core_memories, *c.memory, "core memory");
  if (c.realloc) count_at(scope.core_funcs, *c.realloc, "core function");
  if (c.post_return) count_at(scope.core_funcs, *c.post_return, "core function");
  if (c.lift) {
    count_at(scope.core_funcs, c.func, "core function");
    // Writes into the definition tree itself, so the signature stays with the definition after the
    // check is over.
    c.sig = at(scope.types, c.type, "type").func;
    if (!c.sig) fail("type " + std::to_string(c.type) + " is not a function type");
  } else {
    c.sig = at(scope.funcs, c.func, "function");
  }
  // Depends on the signature and the direction, so it has to come after both branches have set
  // sig.
  const auto needs = abi::needs(*c.sig, c.lift);
  if (needs.memory && !c.memory) fail("a canonical function that passes strings, lists or many values needs a memory");
  if (needs.realloc && !c.realloc)
    fail("a canonical function that hands strings or lists over needs a realloc function");
  if (c.lift) {
    scope.funcs.push_back(c.sig);
  } else {
    // A lowered function takes the next core index: with 3 core functions before it, it becomes
    // number 3, and core instances may then export it.
    ++scope.core_funcs;
  }
}

void definitions(Scope& scope, const ComponentDef& def, const std::vector<CompiledModule>& modules);

void core_instance(Scope& scope, const CoreInstanceDef& inst) {
  std::map<std::string, CoreSort> exports;
  if (inst.instantiate) {
    const auto& module = at(scope.core_modules, inst.module, "core module");
    // Core imports have two names. For an import of `memory` from `env`, the argument called `env`
    // picks the core instance, and `memory` must be among the exports of that instance.
    for (const auto& [module_name, field] : module->imports) {
      const auto arg =
          std::find_if(inst.args.begin(), inst.args.end(), [&](const auto& a) { return a.first == module_name; });
      if (arg == inst.args.end()) fail("no instance is given for the core import `" + std::string(module_name) + "`");
      const auto& given = at(scope.core_instances, arg->second, "core instance");
      if (!given.contains(field))
        fail("the core import `" + std::string(module_name) + "` `" + std::string(field) +
             "` is not among the exports given");
    }
    for (const auto& [name, kind] : module->exports) exports.emplace(name, static_cast<CoreSort>(kind));
  } else {
    // No module is involved here: existing items are grouped under new names. They keep their old
    // indices, so no counter moves.
    for (const auto& e : inst.exports) {
      switch (e.sort) {
        case CoreSort::func:
          count_at(scope.core_funcs, e.index, "core function");
          break;
        case CoreSort::table:
          count_at(scope.core_tables, e.index, "core table");
          break;
        case CoreSort::memory:
          count_at(scope.core_memories, e.index, "core memory");
          break;
        case CoreSort::global:
          count_at(scope.core_globals, e.index, "core global");
          break;
        default:
          fail("a core instance can only export functions, tables, memories and globals");
      }
      if (!exports.emplace(e.name, e.sort).second) fail("`" + std::string(e.name) + "` is exported twice");
    }
  }
  // Appended last, so that an instance cannot be given to itself as an argument.
  scope.core_instances.push_back(std::move(exports));
}

void instance(Scope& scope, const InstanceDef& inst) {
  auto type = std::make_shared<InstanceType>();
  if (inst.instantiate) {
    const auto& component = at(scope.components, inst.component, "component");
    // Goes by what the component imports, so each import must find an argument whose type agrees
    // with the one wanted. The first argument of a given name is the one used.
    for (const auto& [name, wanted] : component->imports) {
      const auto arg = std::find_if(inst.args.begin(), inst.args.end(), [&](const auto& a) { return a.first == name; });
      if (arg == inst.args.end()) fail("nothing is given for the import `" + std::string(name) + "`");
      if (auto why = mismatch(wanted, item_type(scope, arg->second), name)) fail(*why);
    }
    // The exports come from the component's type as it was checked, so its definitions are not
    // walked again for each instance.
    type->exports = component->exports;
  } else {
    for (const auto& [name, item] : inst.exports) {
      if (!type->exports.emplace(name, item_type(scope, item)).second)
        fail("`" + std::string(name) + "` is exported twice");
    }
  }
  scope.instances.push_back(std::move(type));
}

// Visits the definitions in the order they were written, each adding to the index spaces that
// later ones refer to. That order is what rules out cycles and uses ahead of the definition.
void definitions(Scope& scope, const ComponentDef& def, const std::vector<CompiledModule>& modules) {
  for (const auto& d : def.definitions) {
    switch (d.kind) {
      case Definition::Kind::core_module:
        // d.module counts modules over the whole tree, while the new entry gets an index local to
        // this component. The first module of a nested component can be number 5 in modules and
        // still be core module 0 in its scope.
        scope.core_modules.push_back(core_module_type(at(modules, d.module, "core module")));
        break;
      case Definition::Kind::core_instance:
        core_instance(scope, *d.core_instance);
        break;
      case Definition::Kind::core_type:
        ++scope.core_types;
        break;
      case Definition::Kind::component: {
        Scope inner;
        inner.parent = &scope;
        // Passes the full module list on unchanged, because nested definitions use the same
        // tree-wide numbers.
        definitions(inner, *d.component, modules);
        auto type = std::make_shared<ComponentType>();
        type->imports = std::move(inner.imports);
        type->exports = std::move(inner.exports);
        scope.components.push_back(std::move(type));
        break;
      }
      case Definition::Kind::instance:
        instance(scope, *d.instance);
        break;
      case Definition::Kind::alias:
        alias(scope, *d.alias);
        break;
      case Definition::Kind::type:
        scope.types.push_back(define_type(scope, *d.type));
        break;
      case Definition::Kind::canon:
        check_canon(scope, *d.canon);
        break;
      case Definition::Kind::import:
        declare_import(scope, d.import->name, extern_type(scope, d.import->desc));
        break;
      case Definition::Kind::export_: {
        const auto& e = *d.export_;
        ExternType type = item_type(scope, e.item);
        if (e.desc) {
          // An export may state a type of its own. The item has to fit it, and from then on the
          // stated type replaces the item's, both in the component's type and for later
          // definitions that use the export's new index.
          ExternType ascribed = extern_type(scope, *e.desc);
          if (auto why = mismatch(ascribed, type, e.name)) fail(*why);
          type = std::move(ascribed);
        }
        declare_export(scope, e.name, std::move(type));
        break;
      }
    }
  }
}

}  // namespace

std::expected<std::shared_ptr<const ComponentType>, std::string> check_component(
    const ComponentDef& root, const std::vector<CompiledModule>& modules) {
  try {
    // The outermost scope has no parent, which is where outer aliases stop.
    Scope scope;
    definitions(scope, root, modules);
    auto type = std::make_shared<ComponentType>();
    type->imports = std::move(scope.imports);
    type->exports = std::move(scope.exports);
    return type;
  } catch (const Failure& f) {
    return std::unexpected(f.text);
  }
}

}  // namespace morvik::wasm::component
