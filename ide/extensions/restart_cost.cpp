/*
 * Works out which sessions a restart would disturb, in two steps: extension_tools turns the action
 * registry into tool names, and restart_cost matches those names against the call log and the
 * session list. Both are pure functions over what they are handed, so the result is only as fresh
 * as those lists.
 */
#include "ide/extensions/restart_cost.hpp"

#include <algorithm>

#include "common/json/read.hpp"

namespace morvik::ide {

const json::Record<AffectedSession>& json_codec(json::Tag<AffectedSession>) {
  static const auto codec = json::record<AffectedSession>("AffectedSession")
                                .field("session", &AffectedSession::session)
                                .field("label", &AffectedSession::label)
                                .field("tools", &AffectedSession::tools);
  return codec;
}

std::vector<std::string> extension_tools(const std::vector<RegistryAction>& actions,
                                         const std::optional<std::string>& id) {
  std::vector<std::string> tools;
  for (const auto& action : actions) {
    const auto& record = action.record;
    // An empty `extension` marks a built-in action, skipped even when no `id` is given.
    if (record.extension.empty() || (id && record.extension != *id) || !record.tool) continue;
    const auto name = record.tool->find("name");
    if (name != record.tool->end() && name->is_string()) tools.push_back(name->get<std::string>());
  }
  return tools;
}

std::vector<AffectedSession> restart_cost(const std::vector<std::string>& tools, const std::vector<Session>& sessions,
                                          const std::vector<ToolCallRecord>& calls) {
  std::vector<AffectedSession> affected;
  if (tools.empty()) return affected;
  const auto counted = [](const Session& s) {
    return s.live && s.role != SessionRole::service && s.role != SessionRole::terminal;
  };
  for (const auto& call : calls) {
    if (!call.tool || std::ranges::find(tools, *call.tool) == tools.end()) continue;
    // A call whose session is no longer listed, or is listed but not counted, is passed over.
    const auto session =
        std::ranges::find_if(sessions, [&](const Session& s) { return s.id == call.session && counted(s); });
    if (session == sessions.end()) continue;
    auto entry = std::ranges::find(affected, call.session, &AffectedSession::session);
    if (entry == affected.end()) {
      // The label comes from the session list, not from the log, which may hold an older one.
      affected.push_back({session->id, session->label, {*call.tool}});
    } else if (std::ranges::find(entry->tools, *call.tool) == entry->tools.end()) {
      entry->tools.push_back(*call.tool);
    }
  }
  return affected;
}

}  // namespace morvik::ide
