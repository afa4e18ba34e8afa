#include "ide/extensions/installed_extensions.hpp"

#include "extensions-model/install/read_installed.hpp"
#include "extensions-model/validation/host_profile.hpp"

namespace morvik::ide {

std::vector<extensions::InstalledExtension> installed_extensions(const std::filesystem::path& extensions_folder) {
  return extensions::read_installed_extensions(extensions_folder, extensions::built_in_host_profile());
}

}  // namespace morvik::ide
