/*
 * Reads the install stamp's brain folder setting as cleaned relative text, and finds the
 * repository by climbing parent folders until one holds that stamp. Both lookups share one stamp
 * path and answer with a fallback, not an error.
 */
#include "engine/core/setup/brain_root.hpp"

#include "common/fs/read_file.hpp"
#include "engine/core/js/js_parse.hpp"

namespace morvik::engine {
namespace fs = std::filesystem;

fs::path install_stamp_path(const fs::path& repository) { return repository / "tools" / "brain" / "brain-kit.json"; }

std::string resolve_brain_root(const fs::path& repository) {
  const std::string fallback = ".ai";
  const auto text = morvik::fs::read_file(install_stamp_path(repository), std::uint64_t{16} << 20);
  if (!text) return fallback;
  const auto stamp = js_parse(*text);
  const JsObject* object = stamp ? stamp->object() : nullptr;
  const JsValue* configured = object ? object->find("brainRoot") : nullptr;
  const std::string* root = configured ? configured->string() : nullptr;
  // Backslashes are refused because they split folders on some platforms only.
  if (!root || root->empty() || root->front() == '/' || root->find('\\') != std::string::npos) return fallback;
  std::string out;
  // "./notes//brain/" becomes "notes/brain", while a ".." part anywhere drops the whole setting.
  for (const auto& part : fs::path(*root)) {
    const std::string name = part.string();
    if (name.empty() || name == ".") continue;
    if (name == "..") return fallback;
    if (!out.empty()) out += "/";
    out += name;
  }
  return out.empty() ? fallback : out;
}

fs::path brain_root_origin(const fs::path& folder) {
  for (fs::path at = folder;; at = at.parent_path()) {
    std::error_code ec;
    if (fs::is_regular_file(install_stamp_path(at), ec)) return at;
    // An absolute climb ends at the root, its own parent; a relative one ends at the empty path.
    if (at == at.parent_path() || at.empty()) return folder;
  }
}

}  // namespace morvik::engine
