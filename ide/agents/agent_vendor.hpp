#pragma once
// The agent vendors as the structured route's capability report and the orchestrator's tool
// records name them: "claude", "codex", "gemini", "copilot", "shell", in this order.

#include <string_view>

#include "common/json/fwd.hpp"

namespace morvik::ide {

enum class AgentVendor { claude, codex, gemini, copilot, shell };

std::string_view agent_vendor_word(AgentVendor vendor);

// Reading another name fails with "unknown variant `NAME`, expected one of `claude`, `codex`,
// `gemini`, `copilot`, `shell`".
const json::Words<AgentVendor>& json_codec(json::Tag<AgentVendor>);

}  // namespace morvik::ide
