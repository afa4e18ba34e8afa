#pragma once
// What the pack check asks of this engine about a program's component: the whole binary read,
// checked and its core modules validated with the engine's own feature set, so a pack that passes
// runs; whether it is a bare core module; and the names the outermost component imports.

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "extensions-model/validation/pack_check.hpp"

namespace morvik::wasm::component {

std::expected<extensions::ComponentFacts, std::string> inspect_component(std::span<const std::uint8_t> bytes);

}  // namespace morvik::wasm::component
