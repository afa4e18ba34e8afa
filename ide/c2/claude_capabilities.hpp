#pragma once
// Claude Code's entry in the structured route's capability report.
//
// Includes nlohmann/json.hpp (through the description): include it only where the report is built.

#include <vector>

#include "ide/c2/engine_description.hpp"

namespace morvik::ide {

// One description, that of Claude Code: installed when "claude" is found on the search path; its
// version and sign-in "not read in this build"; the models it offers with their effort levels; its
// six permission modes; no accounts, routes or abilities. Starts nothing, reads no file, never fails.
std::vector<EngineDescription> claude_code_capabilities();

}  // namespace morvik::ide
