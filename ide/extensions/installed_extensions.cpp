#include "ide/extensions/installed_extensions.hpp"

#include <algorithm>
#include <string>
#include <system_error>

#include "extensions-model/install/read_installed.hpp"
#include "extensions-model/validation/host_profile.hpp"

namespace morvik::ide {

std::vector<extensions::InstalledExtension> installed_extensions(const std::filesystem::path& extensions_folder) {
  std::vector<std::string> ids;
  std::error_code error;
  for (std::filesystem::directory_iterator it(extensions_folder, error), end; !error && it != end;
       it.increment(error)) {
    std::error_code kind;
    if (it->is_directory(kind)) ids.push_back(it->path().filename().string());
  }
  std::ranges::sort(ids);
  std::vector<extensions::InstalledExtension> found;
  for (const std::string& id : ids) {
    // Folders that are not an extension's id (the staging folder among them) are not extensions.
    auto read = extensions::read_installed_extension(extensions_folder, id, extensions::built_in_host_profile());
    if (read && *read) found.push_back(std::move(**read));
  }
  return found;
}

}  // namespace morvik::ide
