/*
 * Deletes one cargo build folder after a chain of checks, and returns a sentence with the reason
 * at the first check that fails. Both paths are made canonical before they are compared, so the
 * place check and the removal work on the folder a symlink leads to, not on the spelling given.
 */
#include "ide/machine/build_cache_removal.hpp"

#include <cstdio>

#include "common/text/os_error.hpp"
#include "ide/machine/tree_removal.hpp"

namespace morvik::ide {
namespace {

namespace sfs = std::filesystem;

bool hexadecimal(const sfs::path& name) {
  const std::string text = name.string();
  return !text.empty() && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

}  // namespace

std::optional<std::string> remove_build_cache(const sfs::path& folder, const sfs::path& cargo_home) {
  std::error_code ec;
  if (!sfs::exists(sfs::symlink_status(folder, ec))) return std::nullopt;
  const sfs::path build = sfs::canonical(cargo_home / "build", ec);
  if (ec) return "cargo's build folder cannot be read: " + text::os_error_text(ec);
  const sfs::path real = sfs::canonical(folder, ec);
  if (ec) return folder.string() + " cannot be read: " + text::os_error_text(ec);
  // With a build folder of /c/build, /c/build/ab/01 gives "ab/01" and /c/target gives "../target",
  // refused here by its first part. The build folder itself gives ".", which passes this line and
  // is refused by the count of levels.
  const sfs::path inside = real.lexically_relative(build);
  if (inside.empty() || *inside.begin() == "..") return folder.string() + " is not inside " + build.string();
  const std::vector<sfs::path> levels(inside.begin(), inside.end());
  if (levels.size() != 2 || !hexadecimal(levels[0]) || !hexadecimal(levels[1]))
    return folder.string() + " is not one workspace's entry ({workspace-path-hash}), so it may be shared";
  if (!sfs::is_regular_file(real / "CACHEDIR.TAG", ec))
    return folder.string() + " carries no CACHEDIR.TAG, so it is not cargo's";
  auto removed = remove_tree(real);
  if (!removed) return folder.string() + " was not removed: " + removed.error();
  for (const LinkRecord& link : *removed)
    std::fprintf(stderr, "build cache: %s (a link to %s; the link was removed, its target untouched)\n",
                 link.path.c_str(), link.target.c_str());
  if (real.parent_path() != build) sfs::remove(real.parent_path(), ec);  // only when left empty
  return std::nullopt;
}

}  // namespace morvik::ide
