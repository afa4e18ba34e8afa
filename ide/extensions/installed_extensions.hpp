#pragma once
// The installed extensions as the rest of the program lists them: each folder of the extensions
// folder read back by its id, with the manifest checked and the person's choices.

#include <filesystem>
#include <vector>

#include "extensions-model/install/installed.hpp"

namespace morvik::ide {

// Every installed extension that loads, in the order of their ids; those that do not load are
// passed over. An extensions folder that cannot be read gives none.
std::vector<extensions::InstalledExtension> installed_extensions(const std::filesystem::path& extensions_folder);

}  // namespace morvik::ide
