#pragma once
// Loading an installed extension from its folder: `manifest.json` judged by the manifest model's
// check and read as the record, or, when that fails, judged by the desktop program's own check;
// `choices.json` read as the person's choices; the manifest's id that of the folder. An extension
// loads whole or counts as not there. Nothing is written or kept between calls.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extensions-model/install/installed.hpp"
#include "extensions-model/validation/dialect.hpp"
#include "extensions-model/validation/host_profile.hpp"

namespace morvik::extensions {

// The extension installed under `id`, or none: an id that is not an extension's id, a file that is
// missing, unreadable or not UTF-8, a manifest both checks refuse (`desktop` is the desktop
// program's own dialect), choices that do not read, or a manifest naming another id.
std::optional<InstalledExtension> load_installed_extension(const std::filesystem::path& extensions_folder,
                                                           std::string_view id, const HostProfile& host,
                                                           const Dialect& desktop);

// The same for a caller that names the extension by an argument: an id that is not an extension's
// id gives "\"{id}\" is not an extension's id.".
std::expected<std::optional<InstalledExtension>, std::string> read_installed_extension(
    const std::filesystem::path& extensions_folder, std::string_view id, const HostProfile& host,
    const Dialect& desktop);

// Every installed extension that loads, in the order of their ids; a folder that does not load (the
// staging folder among them) is passed over, and a folder that cannot be listed gives none.
std::vector<InstalledExtension> read_installed_extensions(const std::filesystem::path& extensions_folder,
                                                          const HostProfile& host, const Dialect& desktop);

}  // namespace morvik::extensions
