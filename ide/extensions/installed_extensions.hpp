#pragma once
// The installed extensions as the rest of the program lists them: each folder of the extensions
// folder loaded by its id, with its manifest judged by the manifest model's check or, failing that,
// by the desktop program's own check, and the person's choices.

#include <filesystem>
#include <vector>

#include "extensions-model/install/installed.hpp"
#include "extensions-model/validation/dialect.hpp"

namespace morvik::ide {

// The desktop program's own dialect of the manifest checks: its fixed lists, and its action
// catalogue as the host's own actions and tools. Made once; any thread may read it.
const extensions::Dialect& desktop_manifest_dialect();

// Every installed extension that loads, in the order of their ids; those that do not load are
// passed over. An extensions folder that cannot be read gives none.
std::vector<extensions::InstalledExtension> installed_extensions(const std::filesystem::path& extensions_folder);

}  // namespace morvik::ide
