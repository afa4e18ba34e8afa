#pragma once
// Where a repository keeps its brain, as far as the record writers need it: the brain root's folder
// text and the repository root a command is about. The refusals of an unusable brain-root setting
// belong to the kit's own install checks; here an unusable setting reads as the default.

#include <filesystem>
#include <string>

namespace morvik::engine {

// The brain root relative to the repository, with "/" separators: the install stamp's `brainRoot`
// when it is a plain relative folder inside the repository, else ".ai".
std::string resolve_brain_root(const std::filesystem::path& repository);

// The repository root a command run in `folder` is about: the nearest folder on the way up that
// holds the install stamp, else `folder` itself.
std::filesystem::path brain_root_origin(const std::filesystem::path& folder);

// "tools/brain/brain-kit.json" under `repository`.
std::filesystem::path install_stamp_path(const std::filesystem::path& repository);

}  // namespace morvik::engine
