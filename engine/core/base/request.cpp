/*
 * Resolves a repository path through the non-throwing canonical call, so a missing path comes back
 * as given.
 */
#include "engine/core/base/request.hpp"

#include <filesystem>

namespace morvik::engine {
namespace fs = std::filesystem;

std::string repository_root(const std::string& repository) {
  std::error_code ec;
  const fs::path canonical = fs::canonical(repository, ec);
  return ec ? repository : canonical.string();
}

}  // namespace morvik::engine
