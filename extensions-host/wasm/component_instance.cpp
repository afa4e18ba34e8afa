/*
 * Turns a compiled component into a running one and carries typed calls across its edge.
 * Instance::instantiate checks the imports against the linker, wraps the host's functions, then
 * lets State::run walk the definitions in order, filling the index spaces of a Scope that later
 * definitions refer to by number. Calls into a component go through call_lifted, and calls out of
 * it through the core function that lower makes; both consult the Flags of the component instance
 * concerned. Failures during instantiation are thrown and caught in Instance::instantiate, while
 * calls return theirs.
 */
#include "extensions-host/wasm/component_instance.hpp"

#include <algorithm>

namespace morvik::wasm::component {

// ---- The linker ---------------------------------------------------------------------------

void Linker::instance(const std::string& name) { instances_.try_emplace(name); }

std::expected<void, std::string> Linker::define_type(const std::string& instance, const std::string& name,
                                                     ValueTypePtr type) {
  auto& host = instances_[instance];
  ExternType e;
  e.kind = ExternType::Kind::type;
  e.type = std::move(type);
  // Types and functions share this map, so a function cannot take a name that a type already has.
  // On a duplicate the first definition stays.
  if (!host.type->exports.emplace(name, std::move(e)).second)
    return std::unexpected("`" + instance + "` defines `" + name + "` twice");
  return {};
}

std::expected<void, std::string> Linker::define_func(const std::string& instance, const std::string& name, FuncSig sig,
                                                     HostFunc function) {
  auto& host = instances_[instance];
  ExternType e;
  e.kind = ExternType::Kind::func;
  e.func = std::make_shared<FuncSig>(std::move(sig));
  // Tested before the function is stored, so a refused duplicate leaves both maps as they were and
  // they keep agreeing.
  if (!host.type->exports.emplace(name, std::move(e)).second)
    return std::unexpected("`" + instance + "` defines `" + name + "` twice");
  host.functions.emplace(name, std::move(function));
  return {};
}

std::expected<void, std::string> Linker::check_imports(const Component& component) const {
  for (const auto& [name, wanted] : component.type().imports) {
    const auto it = instances_.find(name);
    // Only whole instances can be satisfied: a function imported directly at the top level gets
    // this sentence even if an instance of that name exists.
    if (it == instances_.end() || wanted.kind != ExternType::Kind::instance)
      return std::unexpected("the component imports `" + name + "`, which this host does not define");
    ExternType given;
    given.kind = ExternType::Kind::instance;
    given.instance = it->second.type;
    if (auto why = mismatch(wanted, given, name)) return std::unexpected(*why);
  }
  return {};
}

// ---- Running components -------------------------------------------------------------------

namespace {

// Whether a component instance may be entered from outside, and whether its guest code may call out.
struct Flags {
  // False for the length of a call_lifted, so a call that finds its way back into the same
  // component instance traps.
  bool may_enter = true;
  // Read by lower's function before it does anything else; abi::Guest carries a pointer to it.
  bool may_leave = true;
};

}  // namespace

// When `host` is set, only `sig` matters besides it, and `flags` stays null. Otherwise canon has
// filled in `core` and `flags`, plus whichever of the three options the definition names.
struct Func {
  std::shared_ptr<const FuncSig> sig;
  HostFunc host;  // a host function, or else a function lifted from core code:
  Extern core;
  std::optional<Extern> memory;
  std::optional<Extern> realloc;
  std::optional<Extern> post_return;
  std::shared_ptr<Flags> flags;
};

namespace {

CallError trap(std::string text) { return CallError{CallError::Kind::trap, std::move(text)}; }
CallError error(std::string text) { return CallError{CallError::Kind::error, std::move(text)}; }

struct Closure;
struct InstanceItems;

// The kind says which one of the pointers is set; a type item sets none, because types have no
// part in running. Copies share what they point to.
struct Item {
  ExternType::Kind kind = ExternType::Kind::type;
  std::shared_ptr<Func> func;
  std::shared_ptr<InstanceItems> instance;
  std::shared_ptr<Closure> component;
};

struct InstanceItems {
  std::map<std::string, Item> exports;
};

struct Scope;

// A nested component with the scope it was defined in, which its outer aliases reach. Every
// scope belongs to the instance's state, so that none keeps another (or itself) alive through the
// components defined in it.
struct Closure {
  const ComponentDef* def = nullptr;
  const Scope* scope = nullptr;
};

// The index spaces of one running component instance.
struct Scope {
  // Where the component was defined, which may differ from where it was instantiated; null for the
  // root.
  const Scope* parent = nullptr;
  // One set for each scope, so a parent that is under way can still call into its child.
  std::shared_ptr<Flags> flags = std::make_shared<Flags>();
  std::vector<Extern> core_funcs, core_tables, core_memories, core_globals;
  // These point into the Component's own module list, so the component must stay alive while
  // definitions run.
  std::vector<const CompiledModule*> core_modules;
  std::vector<std::map<std::string, Extern>> core_instances;
  std::vector<std::shared_ptr<Func>> funcs;
  std::vector<std::shared_ptr<InstanceItems>> instances;
  std::vector<std::shared_ptr<Closure>> components;
  std::map<std::string, Item> exports;
};

// Thrown by the steps of State::run, which return nothing, and caught in Instance::instantiate.
// The call paths do not use it.
struct Failure {
  CallError error;
};

// The parameters as one tuple, the shape they take in memory when too many to pass flat.
// call_lifted and lower both use it, so the writing and reading sides agree on the layout.
ValueTypePtr params_tuple(const FuncSig& sig) {
  std::vector<ValueTypePtr> types;
  for (const auto& [_, t] : sig.params) types.push_back(t);
  return tuple_type(std::move(types));
}

// Counts core values, not parameters: a string flattens to a pointer and a length, so (string,
// u32) counts as 3.
std::size_t flat_count(const FuncSig& sig) {
  std::size_t n = 0;
  for (const auto& [_, t] : sig.params) n += abi::flatten(*t).size();
  return n;
}

}  // namespace

struct Instance::State {
  Store& store;
  const Component& component;
  // Every scope made while instantiating, the outermost first.
  std::vector<std::unique_ptr<Scope>> scopes;
  Scope* root = nullptr;

  State(Store& s, const Component& c) : store(s), component(c) {}

  // Host and lifted functions alike, called from the host or from a guest's lowered import.
  std::expected<std::optional<Value>, CallError> call_func(Func& f, std::vector<Value>& args) {
    const FuncSig& sig = *f.sig;
    if (f.host) {
      auto answer = f.host(args);
      if (!answer) return std::unexpected(error(answer.error()));
      // A result must be present exactly when the signature has one. That first test also guards
      // the second, which reads `**answer` only once both are known to exist.
      if (sig.result.operator bool() != answer->has_value() || (sig.result && !abi::fits(*sig.result, **answer)))
        return std::unexpected(error("the host's answer does not fit its type"));
      return std::move(*answer);
    }
    // A call from one component to another lands here too: lower has already lifted the arguments
    // out of the caller's memory, and call_lifted puts them into the callee's.
    return call_lifted(f, args);
  }

  // Lowers the arguments, calls the core function, lifts its result, then runs the post-return
  // step. The caller must pass one argument for each parameter, since the loop below indexes the
  // signature by argument.
  std::expected<std::optional<Value>, CallError> call_lifted(Func& f, const std::vector<Value>& args) {
    const FuncSig& sig = *f.sig;
    Flags& flags = *f.flags;
    if (!flags.may_enter) return std::unexpected(trap("cannot enter component instance"));
    flags.may_enter = false;
    // A destructor reopens the instance, because the function has many early returns and missing
    // it on one would leave the instance shut for good.
    struct Reenter {
      Flags& flags;
      ~Reenter() { flags.may_enter = true; }
    } reenter{flags};

    abi::Guest guest{store, f.memory, f.realloc, &flags.may_leave};
    std::vector<Val> flat;
    // One core value over the limit moves every parameter to memory, and the core function then
    // receives a single i32, the tuple's address.
    if (flat_count(sig) > abi::k_max_flat_params) {
      const auto tuple = params_tuple(sig);
      auto address = abi::allocate(guest, abi::align_of(*tuple), abi::size_of(*tuple));
      if (!address) return std::unexpected(address.error());
      if (auto ok = abi::store(guest, *tuple, Value::members(args), *address); !ok) return std::unexpected(ok.error());
      flat.push_back(Val::i32(*address));
    } else {
      for (std::size_t i = 0; i < args.size(); ++i) {
        if (auto ok = abi::lower_flat(guest, *sig.params[i].second, args[i], flat); !ok)
          return std::unexpected(ok.error());
      }
    }
    std::vector<Val> results;
    if (auto done = store.call(f.core, flat, results); !done) return std::unexpected(done.error());
    std::optional<Value> out;
    if (sig.result) {
      // A starting value only, since std::expected needs one here; both branches below replace it
      // or return.
      std::expected<Value, CallError> lifted = std::unexpected(error("no result"));
      // A result too wide to return flat comes back as one i32, the address in the guest's memory
      // to load it from.
      if (abi::flatten(*sig.result).size() > abi::k_max_flat_results) {
        if (results.size() != 1 || results[0].type != ValType::i32)
          return std::unexpected(error("the program's results do not match the type"));
        lifted = abi::load(guest, *sig.result, results[0].as_u32());
      } else {
        std::size_t at = 0;
        lifted = abi::lift_flat(guest, *sig.result, results, at);
      }
      if (!lifted) return std::unexpected(lifted.error());
      out = std::move(*lifted);
    }
    // Given the same core results as were lifted, and run only after lifting: the guest may free
    // here the memory that the result was read from.
    if (f.post_return) {
      std::vector<Val> none;
      if (auto done = store.call(*f.post_return, results, none); !done) return std::unexpected(done.error());
    }
    return out;
  }

  // The core function a guest calls for `target`: lifts what the guest passes from its memory,
  // calls, and lowers the result back.
  Extern lower(std::shared_ptr<Func> target, std::optional<Extern> memory, std::optional<Extern> realloc,
               std::shared_ptr<Flags> flags) {
    // `false` asks for the lowered form, `true` in canon for the lifted one. They differ for a
    // wide result: here the caller passes an address for it as an extra last parameter.
    const auto type = abi::core_signature(*target->sig, false);
    // The store's function keeps this bare pointer, so the State must stay at one address and
    // outlive any call to it. Instance therefore holds the State through a unique_ptr.
    auto* self = this;
    return store.host_function(
        type, [self, target, memory, realloc, flags](const std::vector<Val>& params, std::vector<Val>& results) {
          using Done = Outcome<void, CallError>;
          if (!flags->may_leave) return Done::failure(trap("cannot leave component instance"));
          const FuncSig& sig = *target->sig;
          abi::Guest guest{self->store, memory, realloc, &flags->may_leave};
          std::vector<Value> args;
          if (flat_count(sig) > abi::k_max_flat_params) {
            auto loaded = abi::load(guest, *params_tuple(sig), params.at(0).as_u32());
            if (!loaded) return Done::failure(loaded.error());
            args = std::get<Value::Members>(std::move(loaded->v));
          } else {
            // Moves past the core values each parameter uses: for (string, u32) it goes 0, 2, 3.
            // An address for the result, if there is one, is left unread at the end.
            std::size_t at = 0;
            for (const auto& [_, t] : sig.params) {
              auto lifted = abi::lift_flat(guest, *t, params, at);
              if (!lifted) return Done::failure(lifted.error());
              args.push_back(std::move(*lifted));
            }
          }
          // The host function may write a byte list straight into this program's memory; its
          // allocator failing there ends the call as it would in lowering.
          auto answer = [&] {
            abi::CallerScope caller(guest);
            auto out = self->call_func(*target, args);
            // A failed allocation takes precedence over the host's answer, even a successful one.
            if (caller.failure()) out = std::unexpected(*caller.failure());
            return out;
          }();
          if (!answer) return Done::failure(answer.error());
          // Past this point `**answer` holds a value: call_func checks that for host functions,
          // and call_lifted fills it whenever the signature has a result.
          if (!sig.result) return Done();
          if (abi::flatten(*sig.result).size() > abi::k_max_flat_results) {
            if (auto ok = abi::store(guest, *sig.result, **answer, params.back().as_u32()); !ok)
              return Done::failure(ok.error());
            return Done();
          }
          // lower_flat appends, as the argument loop in call_lifted relies on, so anything already
          // in `results` would come before the answer.
          results.clear();
          if (auto ok = abi::lower_flat(guest, *sig.result, **answer, results); !ok) return Done::failure(ok.error());
          return Done();
        });
  }

  // Appends the item to the index space of its kind. A type takes no slot, as Scope keeps no index
  // space for types.
  void push(Scope& scope, const Item& item) {
    switch (item.kind) {
      case ExternType::Kind::func:
        scope.funcs.push_back(item.func);
        break;
      case ExternType::Kind::instance:
        scope.instances.push_back(item.instance);
        break;
      case ExternType::Kind::component:
        scope.components.push_back(item.component);
        break;
      default:
        break;
    }
  }

  // Looks an item up by sort and index. An index out of range throws std::out_of_range, which
  // Instance::instantiate turns into an error; sorts with nothing to run become an empty type
  // item.
  Item item(const Scope& scope, const SortIndex& s) {
    Item out;
    switch (s.sort.sort) {
      case Sort::func:
        out.kind = ExternType::Kind::func;
        out.func = scope.funcs.at(s.index);
        break;
      case Sort::instance:
        out.kind = ExternType::Kind::instance;
        out.instance = scope.instances.at(s.index);
        break;
      case Sort::component:
        out.kind = ExternType::Kind::component;
        out.component = scope.components.at(s.index);
        break;
      default:
        out.kind = ExternType::Kind::type;
        break;
    }
    return out;
  }

  Extern core_item(const Scope& scope, CoreSort sort, std::uint32_t index) {
    switch (sort) {
      case CoreSort::table:
        return scope.core_tables.at(index);
      case CoreSort::memory:
        return scope.core_memories.at(index);
      case CoreSort::global:
        return scope.core_globals.at(index);
      default:
        return scope.core_funcs.at(index);
    }
  }

  void push_core(Scope& scope, CoreSort sort, Extern e) {
    switch (sort) {
      case CoreSort::table:
        scope.core_tables.push_back(e);
        break;
      case CoreSort::memory:
        scope.core_memories.push_back(e);
        break;
      case CoreSort::global:
        scope.core_globals.push_back(e);
        break;
      default:
        scope.core_funcs.push_back(e);
        break;
    }
  }

  // Either instantiates a module or, in the other form, just gathers existing core items under
  // names. The second form is how lowered functions can be offered to a module as its imports.
  void core_instance(Scope& scope, const CoreInstanceDef& def) {
    std::map<std::string, Extern> exports;
    if (def.instantiate) {
      const CompiledModule& module = *scope.core_modules.at(def.module);
      // Filled in the order the module lists its imports, since the store receives them as a plain
      // list without names.
      std::vector<Extern> imports;
      for (const auto& import : module.imports()) {
        const auto arg =
            std::find_if(def.args.begin(), def.args.end(), [&](const auto& a) { return a.first == import.module; });
        imports.push_back(scope.core_instances.at(arg->second).at(import.name));
      }
      auto made = store.instantiate(module, imports);
      if (!made) throw Failure{made.error()};
      for (const auto& e : module.exports()) exports.emplace(e.name, *store.instance_export(*made, e.name));
    } else {
      for (const auto& e : def.exports) exports.emplace(e.name, core_item(scope, e.sort, e.index));
    }
    scope.core_instances.push_back(std::move(exports));
  }

  void alias(Scope& scope, const AliasDef& a) {
    switch (a.target) {
      case AliasDef::Target::export_: {
        const Item& found = scope.instances.at(a.instance)->exports.at(a.name);
        push(scope, found);
        return;
      }
      case AliasDef::Target::core_export:
        push_core(scope, a.sort.core, scope.core_instances.at(a.instance).at(a.name));
        return;
      case AliasDef::Target::outer: {
        const Scope* from = &scope;
        // Follows where components were defined: a count of 0 stays in this scope, and 1 reaches
        // the scope holding this component's definition.
        for (std::uint32_t i = 0; i < a.outer_count; ++i) from = from->parent;
        // Only components and core modules are carried over; an outer alias of a type has nothing
        // to add at run time.
        if (a.sort.sort == Sort::component) scope.components.push_back(from->components.at(a.outer_index));
        if (a.sort.sort == Sort::core && a.sort.core == CoreSort::module)
          scope.core_modules.push_back(from->core_modules.at(a.outer_index));
        return;
      }
    }
  }

  // Makes a core function from a component function, or the reverse. `c.func` therefore indexes
  // `funcs` when lowering and `core_funcs` when lifting.
  void canon(Scope& scope, const CanonDef& c) {
    const auto memory = c.memory ? std::optional(scope.core_memories.at(*c.memory)) : std::nullopt;
    const auto realloc = c.realloc ? std::optional(scope.core_funcs.at(*c.realloc)) : std::nullopt;
    if (!c.lift) {
      scope.core_funcs.push_back(lower(scope.funcs.at(c.func), memory, realloc, scope.flags));
      return;
    }
    auto f = std::make_shared<Func>();
    f->sig = c.sig;
    f->core = scope.core_funcs.at(c.func);
    f->memory = memory;
    f->realloc = realloc;
    if (c.post_return) f->post_return = scope.core_funcs.at(*c.post_return);
    // The same object that this scope's lowered functions hold, so every function of the component
    // instance sees one state.
    f->flags = scope.flags;
    // Checked once here, so that call_lifted can pass flattened arguments without comparing types
    // on each call.
    if (store.function_type(f->core) != abi::core_signature(*c.sig, true))
      throw Failure{error("a lifted function's core type does not agree with its signature")};
    scope.funcs.push_back(std::move(f));
  }

  // Each scope has its own allocation, so references and parent pointers stay good when `scopes`
  // grows, as it does while a nested run is still using its parent.
  Scope& new_scope(const Scope* parent) {
    scopes.push_back(std::make_unique<Scope>());
    scopes.back()->parent = parent;
    return *scopes.back();
  }

  // Order matters, as each definition may use only what earlier ones appended. For example, an
  // import fills instances[0], an alias of its function fills funcs[0], and lowering that fills
  // core_funcs[0], ready for a core instance.
  void run(Scope& scope, const ComponentDef& def, const std::map<std::string, Item>& args) {
    for (const auto& d : def.definitions) {
      switch (d.kind) {
        case Definition::Kind::core_module:
          scope.core_modules.push_back(&component.modules().at(d.module));
          break;
        case Definition::Kind::core_instance:
          core_instance(scope, *d.core_instance);
          break;
        case Definition::Kind::core_type:
        case Definition::Kind::type:
          break;
        case Definition::Kind::component:
          // Only recorded here. It runs when an instance definition names it, and each such
          // definition gets a fresh scope with its own flags.
          scope.components.push_back(std::make_shared<Closure>(Closure{d.component.get(), &scope}));
          break;
        case Definition::Kind::instance: {
          auto items = std::make_shared<InstanceItems>();
          const InstanceDef& inst = *d.instance;
          if (inst.instantiate) {
            const auto& closure = scope.components.at(inst.component);
            std::map<std::string, Item> given;
            // Arguments are looked up in the scope doing the instantiating, while the child's
            // parent is the scope where its component was defined.
            for (const auto& [name, s] : inst.args) given.emplace(name, item(scope, s));
            Scope& child = new_scope(closure->scope);
            run(child, *closure->def, given);
            items->exports = child.exports;
          } else {
            for (const auto& [name, s] : inst.exports) items->exports.emplace(name, item(scope, s));
          }
          scope.instances.push_back(std::move(items));
          break;
        }
        case Definition::Kind::alias:
          alias(scope, *d.alias);
          break;
        case Definition::Kind::canon:
          canon(scope, *d.canon);
          break;
        case Definition::Kind::import: {
          const auto it = args.find(d.import->name);
          if (it != args.end()) {
            // A missing type import is let through because types take no slot; a missing import of
            // another kind would shift the later indices, so it ends the instantiation.
            push(scope, it->second);
          } else if (d.import->desc.kind != ExternType::Kind::type) {
            throw Failure{error("nothing was given for the import `" + d.import->name + "`")};
          }
          break;
        }
        case Definition::Kind::export_: {
          const Item found = item(scope, d.export_->item);
          scope.exports.emplace(d.export_->name, found);
          // An export also takes a new index: exporting function 0 when there are three makes it
          // function 3 as well. Without this, later definitions would refer to the wrong items.
          push(scope, found);
          break;
        }
      }
    }
  }
};

std::expected<std::unique_ptr<Instance>, CallError> Instance::instantiate(Store& store, const Component& component,
                                                                          const Linker& linker) {
  // Has to come first: the lookups by name below stand outside the try block and rely on each
  // import being an instance the linker defines.
  if (auto linked = linker.check_imports(component); !linked) return std::unexpected(error(linked.error()));
  auto state = std::make_unique<State>(store, component);
  std::map<std::string, Item> args;
  for (const auto& [name, wanted] : component.type().imports) {
    const auto& host = linker.instances().at(name);
    auto items = std::make_shared<InstanceItems>();
    // Only the names the component asks for are handed over; whatever else the host instance
    // defines stays out of reach.
    for (const auto& [fname, type] : wanted.instance->exports) {
      Item it;
      it.kind = type.kind;
      if (type.kind == ExternType::Kind::func) {
        auto f = std::make_shared<Func>();
        // The signature is the host's own, not the one the component declared; check_imports has
        // already matched the two.
        f->sig = host.type->exports.at(fname).func;
        f->host = host.functions.at(fname);
        it.func = std::move(f);
      }
      items->exports.emplace(fname, std::move(it));
    }
    Item instance;
    instance.kind = ExternType::Kind::instance;
    instance.instance = std::move(items);
    args.emplace(name, std::move(instance));
  }
  state->root = &state->new_scope(nullptr);
  try {
    state->run(*state->root, component.root(), args);
  } catch (const Failure& f) {
    return std::unexpected(f.error);
  } catch (const std::out_of_range&) {
    // Comes from the `at` lookups in the index spaces and export maps, so a bad index or name ends
    // as an ordinary error.
    return std::unexpected(error("the component refers to something it does not define"));
  }
  // The constructor is private, which std::make_unique could not reach.
  return std::unique_ptr<Instance>(new Instance(std::move(state)));
}

Instance::Instance(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here because State is incomplete in the header, and unique_ptr needs the whole type to
// delete it.
Instance::~Instance() = default;

// Null when the instance is not exported, when the export is not an instance, or when it lacks the
// name. An export that is a type also gives null, since its item holds no function.
std::shared_ptr<Func> Instance::func(std::string_view instance, std::string_view name) const {
  const auto it = state_->root->exports.find(std::string(instance));
  if (it == state_->root->exports.end() || !it->second.instance) return nullptr;

  const auto f = it->second.instance->exports.find(std::string(name));
  if (f == it->second.instance->exports.end()) return nullptr;
  return f->second.func;
}

const FuncSig& Instance::signature(const Func& f) { return *f.sig; }

// Checks the count and then each value before any guest code runs, which gives call_lifted the
// matching arguments it needs.
std::expected<std::optional<Value>, CallError> Instance::call(Func& f, const std::vector<Value>& args) {
  const FuncSig& sig = *f.sig;
  if (args.size() != sig.params.size()) return std::unexpected(error("called with the wrong number of arguments"));
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (!abi::fits(*sig.params[i].second, args[i]))
      return std::unexpected(error("the argument `" + sig.params[i].first + "` does not fit its type"));
  }
  if (!f.host) return state_->call_lifted(f, args);
  // A host function takes its arguments by mutable reference and may change them, so it gets a
  // copy; call_lifted only reads them.
  std::vector<Value> copy = args;
  return state_->call_func(f, copy);
}

}  // namespace morvik::wasm::component
