#pragma once
// A component compiled for this engine: read, checked (every index in range, every type agreeing
// by structure), and every core module in it validated and rewritten. Immutable; shared between
// threads freely.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "extensions-host/wasm/component_ast.hpp"
#include "extensions-host/wasm/component_types.hpp"
#include "extensions-host/wasm/engine.hpp"

namespace morvik::wasm::component {

class Component {
 public:
  // Reads, checks and compiles a component. Fails with the reader's, the checker's or the
  // validator's sentence.
  static std::expected<Component, std::string> compile(std::span<const std::uint8_t> bytes);

  // The compiled form: what `load` takes back. It carries the engine's fingerprint and a digest
  // of everything in it.
  std::vector<std::uint8_t> serialize() const;
  // A compiled form `serialize` wrote: refused when it was made by another engine, when its digest
  // does not agree, or when anything in it fails to read or validate again.
  static std::expected<Component, std::string> load(std::span<const std::uint8_t> bytes);

  const ComponentDef& root() const { return *data_->read.root; }
  const std::vector<CompiledModule>& modules() const { return data_->modules; }
  // The component's own imports, in order, and its exports, with their types.
  const ComponentType& type() const { return *data_->type; }

 private:
  struct Data {
    ReadComponent read;
    std::vector<std::uint8_t> layout;
    std::vector<CompiledModule> modules;
    std::shared_ptr<const ComponentType> type;
  };
  explicit Component(std::shared_ptr<const Data> data) : data_(std::move(data)) {}
  static std::expected<Component, std::string> finish(ReadComponent read, std::vector<std::uint8_t> layout,
                                                      std::vector<CompiledModule> modules);
  std::shared_ptr<const Data> data_;
};

// Checks a read component whose core modules are `modules` (in reading order): resolves every
// type, checks every index and argument, and records on each canonical function its signature.
// Answers the component's type.
std::expected<std::shared_ptr<const ComponentType>, std::string> check_component(
    const ComponentDef& root, const std::vector<CompiledModule>& modules);

}  // namespace morvik::wasm::component
