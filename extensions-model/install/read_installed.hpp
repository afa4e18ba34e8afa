#pragma once
// Reading an installed extension back from its folder. A stand-in for the extension install's
// reader: the folder's `manifest.json` must pass the manifest checks (never taken as read without
// them) and its `choices.json` must read, with the manifest's id that of the folder.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extensions-model/install/installed.hpp"
#include "extensions-model/validation/host_profile.hpp"

namespace morvik::extensions {

// The extension installed under `id`, or none when it is not (or does not read); an id that is
// not an extension's id gives "\"{id}\" is not an extension's id.".
std::expected<std::optional<InstalledExtension>, std::string> read_installed_extension(
    const std::filesystem::path& extensions_folder, std::string_view id, const HostProfile& host);

// Every installed extension that reads, in the order of their ids; a folder that does not read as
// one (the staging folder among them) is passed over, and a folder that cannot be listed gives none.
std::vector<InstalledExtension> read_installed_extensions(const std::filesystem::path& extensions_folder,
                                                          const HostProfile& host);

}  // namespace morvik::extensions
