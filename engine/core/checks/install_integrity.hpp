#pragma once
// The kit installed under tools/brain/ judged file by file: which files the kit cannot do without
// (followed through its engines' imports and the data files its scripts name), each against the
// digest the install stamp recorded, the guard scripts that no longer hand over to the shared guard
// module, declared files absent, foreign and retired entries, and whether it is this release.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/checks/check_aggregate.hpp"
#include "engine/core/setup/embedded_kit.hpp"

namespace morvik::engine {

// The texts of the first capture of `pattern`'s matches, for the kit's two name patterns.
// Sibling modules a script imports: `from` or `import`, an optional "(", a quote, "./", a name of
// word characters, ".", "@" and "-" ending in ".mjs", a quote.
std::vector<std::string> imported_sibling_modules(std::string_view code);
// Data files a script names by their tools/brain/ path: the longest name of word characters, ".",
// "@" and "-" after "tools/brain/" that ends in ".json", ".js" or ".cjs".
std::vector<std::string> named_kit_data_files(std::string_view code);

// The rows of the carried kit's registry, in its order.
std::span<const AuthorityRow> carried_authority_rows();

// Whether `token` stands in `code` with no identifier character (ASCII letter, digit, "_", "-")
// directly before or after it.
bool uses_identifier(std::string_view code, std::string_view token);

// The rows whose consumer, its comments blanked (`code_only`), no longer enforces the authority, in row order,
// each as {name, module, consumer, reason}.
nlohmann::json unwired_authorities(const std::filesystem::path& kit, std::span<const AuthorityRow> rows);

// The install-integrity lists of the kit folder `kit`, with `ok`, `verified`, `manifest` and the
// release filled; `install_release` holds the other-release object when it is another release.
// Never fails: every problem is a state word or a list entry.
InstallFacts assess_install_integrity(const std::filesystem::path& kit);

// The sentence shown for an install of another release.
std::string other_release_note(const std::optional<std::string>& version, std::uint64_t differing);

}  // namespace morvik::engine
