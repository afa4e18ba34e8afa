#pragma once
// The compiled-program cache: for an extension that came from the extension library, the compiled
// form of its component is kept in `.compiled` in the extensions folder and loaded at the next
// start instead of compiling again, so long as the engine, the component and the library's trust
// in it are unchanged. Any other extension is compiled at every start and nothing is written.
//
// The file is outside input: one made by another engine, or whose digest or content does not
// check, is removed and the component compiled afresh. Nothing is locked: a file is written
// through a temporary sibling and renamed, so a reader sees none or a whole one.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "extensions-host/wasm/component.hpp"
#include "extensions-model/library/kept.hpp"

namespace morvik::extensions {

// The compiled component, or the engine's compile error text. A compiled form is kept only for a
// version the library vouches for (`library` reads its stored index).
std::expected<wasm::component::Component, std::string> compiled_program_cache(
    const std::filesystem::path& extensions_folder, const std::optional<LibraryTrust>& library, std::string_view id,
    std::string_view content_hash, std::span<const std::uint8_t> component);

// Removes every file of `.compiled` whose name begins with the id and two hyphens. Never fails.
void clear_compiled_programs(const std::filesystem::path& extensions_folder, std::string_view id);

// The 64 hexadecimal digits of the cache key of a component, from what decides whether its compiled
// form may be reused: the platform, the component's bytes, its installed content hash, the key of
// the publisher that signed it and the engine's fingerprint.
std::string compiled_program_key(std::span<const std::uint8_t> component, std::string_view content_hash,
                                 std::string_view publisher_key);

}  // namespace morvik::extensions
