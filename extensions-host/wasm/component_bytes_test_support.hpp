#pragma once
// A test-side byte builder for components: the ways of changing a well-made component into the
// malformed or hostile ones the host must refuse, at the level of its binary sections.

#include <cstdint>
#include <string_view>
#include <vector>

namespace morvik::wasm::testing {

// `component` with `count` more core modules, each making a memory of one page, instantiated
// after everything else.
std::vector<std::uint8_t> with_extra_memories(const std::vector<std::uint8_t>& component, int count);

// `component` with every length-prefixed name `from` spelt `to` (of the same length).
std::vector<std::uint8_t> with_name_replaced(const std::vector<std::uint8_t>& component, std::string_view from,
                                             std::string_view to);

// `component` without its outermost export sections.
std::vector<std::uint8_t> without_exports(const std::vector<std::uint8_t>& component);

// A component of one function type and `imports` imports of it, "morvik:extension/f0" onwards,
// then `types - 1` more function types that nothing uses.
std::vector<std::uint8_t> with_many_parts(std::uint32_t imports, std::uint32_t types = 1);

// A section: its id, its size, its content.
std::vector<std::uint8_t> section(std::uint8_t id, const std::vector<std::uint8_t>& content);

}  // namespace morvik::wasm::testing
