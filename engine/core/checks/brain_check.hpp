#pragma once
// `morvik check`: every guard of the brain kit, run natively one after another, the install under
// tools/brain/ examined file by file against its install stamp, and one verdict over all of it.
//
// The examination of an install of this release also holds the authority wiring of the kit's
// registry (install_integrity.cpp): each authority whose consumer no longer enforces it is listed in
// `authorityUnwired`, and counts as an error.

#include <filesystem>
#include <optional>
#include <string>

#include "engine/core/base/envelope.hpp"
#include "engine/core/checks/check_aggregate.hpp"

namespace morvik::engine {

// The digest of the running program file as "sha256:" and its hexadecimal digits, or nothing when
// the file cannot be read. Without one, the check hashes the program file itself.
using ProgramDigest = std::optional<std::string> (*)();

// The check run in machine-report mode: the guards in their fixed order, each to completion,
// then the install examination and the aggregation. Returns the check report.
nlohmann::json run_brain_check(const std::filesystem::path& repository, const std::string& now,
                               ProgramDigest program_digest = nullptr);

// The install examination of the repository's kit folder.
InstallFacts examine_install(const std::filesystem::path& repository, ProgramDigest program_digest = nullptr);

// The `check` operation's answer.
OperationOutcome check_brain_operation(const std::filesystem::path& repository, const std::string& now,
                                       ProgramDigest program_digest = nullptr);

}  // namespace morvik::engine
