#pragma once
// `engine identity` answered natively: whether the repository's own kit engines are the ones that
// serve.
// The repository's engines are compared file by file, by text digest, with the kit this program
// carries, and their content identity with the carried kit's.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/base/envelope.hpp"
#include "engine/core/setup/embedded_kit.hpp"

namespace morvik::engine {

// "sha256:" followed by the digest with every ASCII letter in lower case. Does not check the form.
std::string sha256_digest_label(std::string_view hex_digest);

// The folder of the repository's own engines: the folder of the first word of its package.json
// "brain:status" script that ends with "brain-status.mjs", else "tools/brain".
std::filesystem::path own_engines_dir(const std::filesystem::path& repository);

// The `version` text of the folder's brain-kit.json, or nothing.
std::optional<std::string> declared_kit_version(const std::filesystem::path& folder);

// The content identity label of the engines folder `folder` whose files are `files`
// (`sorted_folder_entries`), with the customer-owned names its stamp declares.
std::string own_engines_identity(const std::filesystem::path& folder, const std::vector<KitFileRecord>& files);

// The answer "The repository has no engines of its own." when `folder` holds no update-check.mjs.
std::optional<OperationOutcome> no_own_engines(const std::filesystem::path& folder);

// The identity answer for own engines in `folder` with `own_identity`, set against the serving
// engines: they differ when the identities do or a file is named in `differing`.
OperationOutcome engines_compared(const std::filesystem::path& folder, const std::string& own_identity,
                                  bool identities_differ, std::vector<std::string> differing);

// The identity answer for the repository at `root` (an existing folder).
OperationOutcome engine_identity(const std::filesystem::path& root);

}  // namespace morvik::engine
