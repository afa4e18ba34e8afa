#pragma once
// What restarting extensions would cut short: the live agent sessions that have called the tools
// the extensions' actions bring, as the recent tool-call log shows them, so the person is warned
// before a restart.

#include <optional>
#include <string>
#include <vector>

#include "common/json/fwd.hpp"
#include "ide/actions/actions_registry.hpp"
#include "ide/agents/session_record.hpp"
#include "ide/events/tool_call_log.hpp"

namespace morvik::ide {

struct AffectedSession {
  std::string session;             // its id
  std::string label;               // and its label
  std::vector<std::string> tools;  // the extension tools it called, each once, in the order first called
  bool operator==(const AffectedSession&) const = default;
};

// The names of the tools of the actions the extension `id` contributes (of any extension without
// `id`), in the registry's order; a built-in action's tool is never among them.
std::vector<std::string> extension_tools(const std::vector<RegistryAction>& actions,
                                         const std::optional<std::string>& id);

// The sessions, live and neither a service nor a terminal, that called one of `tools`, in the order
// the log first shows them, each with the tools it called. A call that failed counts.
std::vector<AffectedSession> restart_cost(const std::vector<std::string>& tools, const std::vector<Session>& sessions,
                                          const std::vector<ToolCallRecord>& calls);

const json::Record<AffectedSession>& json_codec(json::Tag<AffectedSession>);

}  // namespace morvik::ide
