#pragma once
// Checking that a connector lists only its own server's tools.

#include <string>
#include <string_view>

#include "ide/connection_records/connector_config.hpp"

namespace morvik::ide {

// The first name of `read`, then `draft`, then `live` (each in its order) that is not `prefix`
// followed by at least one more byte, compared byte for byte; nullptr when every name passes.
// The answer points into `config`. Pure.
const std::string* first_foreign_tool_name(std::string_view prefix, const ConnectorConfig& config);

}  // namespace morvik::ide
