#pragma once
// The record views besides the plain one, and the records feature's interface commands. Each view
// asks the engine and answers what it read; none keeps state between calls.

#include <expected>
#include <string>

#include "ide/records/repository_record.hpp"

namespace morvik::ide {

class CommandRegistry;

// The decisions that were superseded or retired, each with what replaced or retired it. Not logged.
RepositoryRecord record_history(const std::string& repository);

// The binding decisions, then the live locked or proposed ones that do not bind. Logged as "margin".
RepositoryRecord record_margin(const std::string& repository);

// The brain's status from `brain status`, or the sentence why it could not be read. Logged as
// "health".
std::expected<StatusResult, std::string> record_health(const std::string& repository);

// `record_read`, `record_history`, `record_margin`, `record_health` and `record_capture`.
void register_records_commands(CommandRegistry& commands);

}  // namespace morvik::ide
