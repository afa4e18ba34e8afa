#pragma once
// Following a script's relative module imports through the repository without running anything:
// the first missing module loaded before the first statement runs (a static import, so the command
// fails on start-up) and the first missing module a literal dynamic import loads while running.
// Comments are blanked first, so an import quoted in an explanation is never taken for code. Only
// modules inside the repository are read or reported; each file is read once, regular files only,
// at most 4 MiB, never waited on.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace morvik::engine {

struct ImportScan {
  std::optional<std::filesystem::path> static_missing, dynamic_missing;
};

// What one file imports, read once: nothing when it could not be read, else its relative modules in
// scan order with whether each is static and whether it exists. One cache serves one reading of the
// repository (the wiring of all fifteen keys), never a later one.
struct ModuleImport {
  std::filesystem::path module;
  bool is_static = true, exists = false, script = false;
};
struct ImportCacheHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view path) const { return std::hash<std::string_view>{}(path); }
};
using ImportCache =
    std::unordered_map<std::string, std::optional<std::vector<ModuleImport>>, ImportCacheHash, std::equal_to<>>;

// The text with block comments removed and every line that starts with "//" or "*" emptied.
std::string strip_comments(std::string_view text);

// The scan from `entry`, taking at most `budget` files from its queue; `repository` bounds what is
// followed.
ImportScan unresolved_imports(const std::filesystem::path& entry, const std::filesystem::path& repository,
                              std::size_t budget = 400, ImportCache* cache = nullptr);

}  // namespace morvik::engine
