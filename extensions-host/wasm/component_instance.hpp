#pragma once
// Linking and running components: a linker of named host instances with typed host functions,
// the import check made before anything runs, instantiation (core modules, nested components,
// `instantiate … with`, aliases, lifted and lowered functions) and typed calls of the exported
// functions with their post-return step. A component instance refuses to be entered again while
// one of its calls is under way, and its guest code cannot call out while the host is writing into
// it.

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extensions-host/wasm/canonical_abi.hpp"
#include "extensions-host/wasm/component.hpp"
#include "extensions-host/wasm/engine.hpp"

namespace morvik::wasm::component {

// A host function: given the lifted arguments, the result (none for a function without one), or
// an error that stops the guest's call with its text.
using HostFunc = std::function<std::expected<std::optional<Value>, std::string>(std::vector<Value>& args)>;

class Linker {
 public:
  // Opens the instance `name`, making it when it is new.
  void instance(const std::string& name);
  // Each fails with a sentence when the instance already has something of that name.
  std::expected<void, std::string> define_type(const std::string& instance, const std::string& name, ValueTypePtr type);
  std::expected<void, std::string> define_func(const std::string& instance, const std::string& name, FuncSig sig,
                                               HostFunc function);

  // Whether every import of `component` is defined here with a type that stands for it: the first
  // that is not, as a sentence.
  std::expected<void, std::string> check_imports(const Component& component) const;

  struct HostInstance {
    std::shared_ptr<InstanceType> type = std::make_shared<InstanceType>();
    std::map<std::string, HostFunc> functions;
  };
  const std::map<std::string, HostInstance>& instances() const { return instances_; }

 private:
  std::map<std::string, HostInstance> instances_;
};

struct Func;

class Instance {
 public:
  // Instantiates `component` in `store` with the linker's definitions: runs the core modules'
  // start functions under the store's limits. The store must outlive the instance.
  static std::expected<std::unique_ptr<Instance>, CallError> instantiate(Store& store, const Component& component,
                                                                         const Linker& linker);
  ~Instance();

  // A function of an exported instance, or none.
  std::shared_ptr<Func> func(std::string_view instance, std::string_view name) const;
  static const FuncSig& signature(const Func& f);

  // Calls `f` with `args` (checked against its signature): the result, lifted, once the post-return
  // step has run.
  std::expected<std::optional<Value>, CallError> call(Func& f, const std::vector<Value>& args);

  struct State;

 private:
  explicit Instance(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace morvik::wasm::component
