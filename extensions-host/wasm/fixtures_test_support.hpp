#pragma once
// Test fixtures made at test time: core modules from WebAssembly text with Debian's wat2wasm, and
// components made from them against a WIT world with the JavaScript API of npm's jco (installed
// under tests/components by scripts/setup). Components are kept in the build folder by a digest of
// everything that goes into them, so a second run makes only what changed.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morvik::wasm::testing {

// The binary module of `wat`; `flags` go to wat2wasm (say "--enable-threads"). Throws with the
// tool's output when the text does not assemble.
std::vector<std::uint8_t> wat(std::string_view wat, std::string_view flags = {});

// The extension world as committed (extensions-host/wit/extension.wit).
std::string extension_wit();

struct ComponentSource {
  std::string wat;  // the core module, in the canonical ABI's names; empty for a stand-in that only traps
  std::string world = "extension";
  std::string wit;  // the WIT text; empty means the extension world
};

// The components of `sources`, in order, made in one run of the tool. Throws with the tool's
// output when one cannot be made.
std::vector<std::vector<std::uint8_t>> components(const std::vector<ComponentSource>& sources);
std::vector<std::uint8_t> component(std::string_view wat);

// WebAssembly text of `cabi_realloc`: a bump allocator from the global $heap (which the module
// declares) that grows the memory as it needs.
std::string bump_allocator();

// Runs `component` under Node through jco's transpile with the calls of `calls_json` (see
// tests/components/run-component.mjs) and answers what it printed.
std::string run_under_node(const std::vector<std::uint8_t>& component, const std::string& calls_json);

}  // namespace morvik::wasm::testing
