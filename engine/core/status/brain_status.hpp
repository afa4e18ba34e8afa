#pragma once
// `brain status`: the twelve checks over a repository's brain, the headline derived from them,
// the plan counts of the execution queue, and the claims a caller gates on. It only reads.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/base/envelope.hpp"
#include "engine/core/status/intel_check.hpp"

namespace morvik::engine {

struct PickedChecks {
  std::array<IntelCheck, 12> rows;
  std::vector<EngineFinding> integrity;
  std::vector<EngineFinding> surfaces;
  std::uint64_t documents_scanned = 0;
};

PickedChecks pick_checks(const std::filesystem::path& repository, const std::string& brain_root,
                         const std::string& now);

// The plan counts of `{brain root}/EXECUTION-QUEUE.md`, or nothing when it cannot be read.
std::optional<Planning> read_planning(const std::filesystem::path& repository);

EngineFinding status_envelope_finding(const std::string& code, const std::string& severity, const std::string& message,
                                      bool safe, const std::string& source);

// The answer of `brain status` for `repository` at the instant `now`. Never fails: every failure is
// an answer that could not run.
OperationOutcome run_brain_status(const std::filesystem::path& repository, const std::string& now);

}  // namespace morvik::engine
