// Any bytes given as a component: read, checked and compiled, or refused in words; never a crash,
// never a read past the input, never a hang.

#include <cstddef>
#include <cstdint>
#include <span>

#include "extensions-host/wasm/component.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto compiled = morvik::wasm::component::Component::compile(std::span(data, size));
  if (compiled) (void)morvik::wasm::component::Component::load(compiled->serialize());
  return 0;
}
