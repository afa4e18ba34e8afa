#pragma once
// The views of two status answers that compare mode sets side by side, and their differences.

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/base/envelope.hpp"

namespace morvik::engine {

// One object with the members outcome, summary, result, findings and error of a status answer.
nlohmann::json compose_brain_status(EngineOutcome outcome, const std::string& summary,
                                    const std::optional<StatusResult>& result,
                                    const std::vector<EngineFinding>& findings,
                                    const std::optional<EngineError>& error);

// One line per member (outcome, summary, result, findings, error, in that order) whose values
// differ or exist on one side only: "<member>: oracle <value> native <value>", each value as
// compact JSON text (empty when absent) cut to its first 600 characters.
std::vector<std::string> oracle_native_differences(const nlohmann::json& oracle, const nlohmann::json& native);

}  // namespace morvik::engine
