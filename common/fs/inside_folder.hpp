#pragma once
// The folder-containment rule for a relative path that outside input names inside a folder (an
// extension's program inside its files, a file an extension reads): the joined path, or the
// sentence that refuses it.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace morvik::fs {

// `rel`, with its leading "/" and "\" dropped, inside `folder`: the folder joined with it, not made
// canonical. Refuses with "{rel} is outside the folder" when a part is "..", with "{folder} cannot be
// read ({error})" when the folder cannot be resolved, with "{path} cannot be read ({error})" when
// neither the joined path nor its parent resolves, and with "{rel} leads outside the folder" when
// the resolved path (links followed) is not inside the resolved folder. A missing file in an
// existing folder is accepted, so a file about to be written can be named.
std::expected<std::filesystem::path, std::string> resolve_inside_folder(const std::filesystem::path& folder,
                                                                        std::string_view rel);

}  // namespace morvik::fs
