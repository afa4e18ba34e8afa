#pragma once
// The rule a connector's server entry must meet before it is stored or handed to a helper.

#include <optional>
#include <string>

#include "ide/connection_records/connector_config.hpp"

namespace morvik::ide {

// None when the entry passes; else the sentence naming its first problem: the server's name, the
// transport, the address, an unclassed tool that would not count as live, a tool of another
// server. Pure.
std::optional<std::string> check_connector_server(const ConnectorConfig& entry);

}  // namespace morvik::ide
