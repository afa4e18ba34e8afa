#pragma once
// `engine identity` answered natively: whether the repository's own kit engines are the ones that
// serve.
// The repository's engines are compared file by file, by text digest, with the kit this program
// carries, and their content identity with the carried kit's.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/base/envelope.hpp"

namespace morvik::engine {

// "sha256:" followed by the digest with every ASCII letter in lower case. Does not check the form.
std::string sha256_digest_label(std::string_view hex_digest);

// The folder of the repository's own engines: the folder of the first word of its package.json
// "brain:status" script that ends with "brain-status.mjs", else "tools/brain".
std::filesystem::path own_engines_dir(const std::filesystem::path& repository);

// The `version` text of the folder's brain-kit.json, or nothing.
std::optional<std::string> declared_kit_version(const std::filesystem::path& folder);

// The identity answer for the repository at `root` (an existing folder).
OperationOutcome engine_identity(const std::filesystem::path& root);

}  // namespace morvik::engine
