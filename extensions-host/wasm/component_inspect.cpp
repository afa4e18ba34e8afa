/*
 * Tells a bare core module from anything else by its first eight bytes. A core module is validated
 * and reported as such; other bytes go through Component::compile, and nothing is run.
 */
#include "extensions-host/wasm/component_inspect.hpp"

#include <algorithm>
#include <array>

#include "extensions-host/wasm/component.hpp"
#include "extensions-host/wasm/engine.hpp"

namespace morvik::wasm::component {

std::expected<extensions::ComponentFacts, std::string> inspect_component(std::span<const std::uint8_t> bytes) {
  // A component shares the first four bytes and differs in the next four, so all eight are
  // compared.
  static constexpr std::array<std::uint8_t, 8> core_preamble = {0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00};
  if (bytes.size() >= core_preamble.size() && std::equal(core_preamble.begin(), core_preamble.end(), bytes.begin())) {
    auto valid = validate_module(bytes.data(), bytes.size());
    if (!valid) return std::unexpected(valid.error());
    return extensions::ComponentFacts{true, {}};
  }
  auto compiled = Component::compile(bytes);
  if (!compiled) return std::unexpected(compiled.error());
  extensions::ComponentFacts facts;
  for (const auto& [name, type] : compiled->type().imports) facts.imports.push_back(name);
  return facts;
}

}  // namespace morvik::wasm::component
