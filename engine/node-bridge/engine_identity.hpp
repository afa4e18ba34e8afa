#pragma once
// `engine identity` answered natively: whether the repository's own kit engines are the ones that
// serve.
//
// This is the part of the identity answer that needs no carried kit: a repository without engines
// of its own is answered in full; one with engines is answered as not comparable yet, until the
// engine carries the kit's manifest to compare them with.

#include <filesystem>
#include <string>
#include <string_view>

#include "engine/core/base/envelope.hpp"

namespace morvik::engine {

// "sha256:" followed by the digest with every ASCII letter in lower case. Does not check the form.
std::string sha256_digest_label(std::string_view hex_digest);

// The folder of the repository's own engines: the folder of the first word of its package.json
// "brain:status" script that ends with "brain-status.mjs", else "tools/brain".
std::filesystem::path own_engines_dir(const std::filesystem::path& repository);

// The identity answer for the repository at `root` (an existing folder).
OperationOutcome engine_identity(const std::filesystem::path& root);

}  // namespace morvik::engine
