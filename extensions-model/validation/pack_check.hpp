#pragma once
// The pack check: one pass over the files that make one extension (from a folder or held in
// memory) that reads and checks its manifest, its program's component, its themes, skills and
// agent profiles, gathers its panel pages and assets, and names the whole by its content hash. It
// stops at the first failure with one whole sentence and writes nothing.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "extensions-model/manifest.hpp"
#include "extensions-model/validation/host_profile.hpp"

namespace morvik::extensions {

// Where a pack's files come from: a folder, or files by relative name ("/" separators).
using PackFiles = std::map<std::string, std::string>;
using PackSource = std::variant<std::filesystem::path, PackFiles>;

// A pack read and checked: its manifest and the manifest's text, its content hash ("sha256:" and 64
// lower-case hexadecimal digits) and every file it is made of other than the manifest.
struct CheckedPack {
  Manifest manifest;
  std::string manifest_text;
  std::string pack_hash;
  PackFiles files;
};

// What the check needs of the WebAssembly engine about a program's component: the whole binary
// validated (its failure text otherwise), whether its outermost header is a core module's, and
// the names its outermost component imports, in order.
struct ComponentFacts {
  bool core_module = false;
  std::vector<std::string> imports;
};
using ComponentInspector = std::function<std::expected<ComponentFacts, std::string>(std::span<const std::uint8_t>)>;

// Checks the pack; without an inspector a program's component is held to its size only.
std::expected<CheckedPack, std::string> component_check(const PackSource& source, const HostProfile& host,
                                                        const ComponentInspector& inspect = {});
// The same for a bundle's files with its manifest bytes put in under "manifest.json".
std::expected<CheckedPack, std::string> check_bundle_files(std::string_view manifest, PackFiles files,
                                                           const HostProfile& host,
                                                           const ComponentInspector& inspect = {});
// One file of the pack: from a folder only plain files inside it, within the size limits (256 KiB
// for manifest.json, 32 MiB for a .wasm, else 512 KiB).
std::expected<std::string, std::string> read_pack_member(const PackSource& source, std::string_view name);

// SHA-256 over "manifest.json", a zero byte, the text's length (64-bit little-endian) and the
// text, then the same for each file in byte order of its name; as "sha256:" and 64 hex digits.
std::string pack_content_hash(std::string_view manifest_text, const PackFiles& files);

// Why a theme's token value is not a plain colour, size or font name, or none.
std::optional<std::string> check_theme_value(std::string_view value);

}  // namespace morvik::extensions
