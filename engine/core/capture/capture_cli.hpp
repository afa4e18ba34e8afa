#pragma once
// The native `brain capture` command: reads the capture flags, has the act (or the return write)
// performed under the brain lock, and turns its report into the operation's outcome and result.

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "engine/core/base/envelope.hpp"
#include "engine/core/capture/capture_refresh.hpp"

namespace morvik::engine {

// Never fails: every failure is told in the outcome.
OperationOutcome capture_operation(const std::filesystem::path& root, std::span<const std::string> arguments,
                                   const std::string& now, const LockTiming& timing);

// The outcome of one report, the written record's status word and the after-write report.
OperationOutcome build_capture_outcome(const CaptureOutcome& report, const std::optional<std::string>& status,
                                       const CaptureAnswerSlot& slot);

}  // namespace morvik::engine
