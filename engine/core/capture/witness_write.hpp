#pragma once
// Storing a captured record's witness in the install stamp, through the stamp's one writer.

#include <filesystem>
#include <optional>
#include <string>

#include "engine/core/ledger/record.hpp"

namespace morvik::engine {

// Writes the record's witness into `tools/brain/brain-kit.json` under the repository: keeps the
// stamp's key (minting one from 32 random bytes when it has none of at least 32 characters), sets
// the record's entry, keeps every other member in its place and the stamp's leading byte-order
// marks. Never writes through a link, into a file with a second name or outside the repository,
// and never creates a stamp. The caller holds the brain lock.
//
// Nothing when the stamp holds the witness, or when there is no stamp (no install to witness in);
// otherwise why the witness could not be written, as a clause naming the stamp.
std::optional<std::string> compute_capture_witness(const std::filesystem::path& repository,
                                                   const ledger::RecordFields& record);

}  // namespace morvik::engine
