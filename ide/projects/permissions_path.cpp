/*
 * Builds the file name from a readable slug and a hash of the exact name, so names sharing a slug
 * normally get different files.
 */
#include "ide/projects/permissions_path.hpp"

#include <cstdint>
#include <cstdio>

#include "ide/projects/person.hpp"

namespace morvik::ide {

std::filesystem::path project_permissions_path(const std::filesystem::path& data_folder, std::string_view project) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char byte : project) {
    hash ^= byte;
    hash *= 0x100000001b3ULL;
  }
  // Eight digits and the terminating null.
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(hash & 0xffffffffU));
  return data_folder / "permissions" / (slug_from_name(project, "project") + "-" + hex + ".json");
}

}  // namespace morvik::ide
