/*
 * Keeps the JSON words of the agent vendors in one table, which both the JSON codec and
 * agent_vendor_word use, so the two can't differ.
 */
#include "ide/agents/agent_vendor.hpp"

#include "common/json/read.hpp"

namespace morvik::ide {

const json::Words<AgentVendor>& json_codec(json::Tag<AgentVendor>) {
  // copilot is a vendor word here although AgentKind has no such kind.
  static const json::Words<AgentVendor> codec("AgentVendor", {{"claude", AgentVendor::claude},
                                                              {"codex", AgentVendor::codex},
                                                              {"gemini", AgentVendor::gemini},
                                                              {"copilot", AgentVendor::copilot},
                                                              {"shell", AgentVendor::shell}});
  return codec;
}

std::string_view agent_vendor_word(AgentVendor vendor) { return json_codec(json::Tag<AgentVendor>{}).word(vendor); }

}  // namespace morvik::ide
