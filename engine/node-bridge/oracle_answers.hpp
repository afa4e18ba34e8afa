#pragma once
// Turning what a kit engine printed into the engine's answer for its operation, with the native
// operation's own result records. Never fails: output that does not read, or says what the
// contract does not know, becomes a could-not-run answer with an error.

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

#include "engine/core/base/envelope.hpp"

namespace morvik::engine {

// The check's answer from its report, built as the native check builds it (the checks' own verdict).
using CheckVerdict = OperationOutcome (*)(const nlohmann::json& report);

OperationOutcome read_check_answer(std::string_view out, std::string_view err, CheckVerdict verdict);
OperationOutcome read_status_answer(std::string_view out, std::string_view err);
OperationOutcome read_capture_answer(std::optional<int> exit_code, std::string_view out, std::string_view err);
OperationOutcome read_decisions_answer(std::string_view out, std::string_view err, bool all_records);

}  // namespace morvik::engine
