#pragma once
// The repository's own kit engine scripts, and how they compare with the engine that answers: the
// preparation step every record view and record capture runs before it asks the engine anything.

#include <filesystem>
#include <optional>
#include <string>

#include "ide/records/repository_record.hpp"

namespace morvik::ide {

// The folder of the repository's own engine scripts, relative to it: the folder of the
// "brain-status.mjs" that package.json's "brain:status" script names, else "tools/brain", when it
// holds both scripts; none otherwise.
std::optional<std::string> find_repository_engines(const std::filesystem::path& repository);

// Whether `repository`/`folder` holds both brain-status.mjs and brain-correct.mjs as files.
bool engine_scripts_present(const std::filesystem::path& repository, const std::string& folder);

// Fills `record.engines` and `record.kit` (the caller has set `hasBrain`). False when the caller must
// stop: no brain, or no engine (then the record's last problem says so). Blocks while the engine's
// identity is asked; that run is not logged.
bool fill_kit_identity(const std::string& repository, RepositoryRecord& record);

// "The record cannot be read. " followed by the engine-missing sentence.
std::string engine_missing_problem();

}  // namespace morvik::ide
