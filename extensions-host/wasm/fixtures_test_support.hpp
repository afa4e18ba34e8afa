#pragma once
// Test fixtures made at test time: core modules from WebAssembly text with Debian's wat2wasm.

#include <cstdint>
#include <string_view>
#include <vector>

namespace morvik::wasm::testing {

// The binary module of `wat`; `flags` go to wat2wasm (say "--enable-threads"). Throws with the
// tool's output when the text does not assemble.
std::vector<std::uint8_t> wat(std::string_view wat, std::string_view flags = {});

}  // namespace morvik::wasm::testing
