/*
 * Decides, for one tool call a hook reports, whether the person must say yes first. The call's
 * name is checked, withdrawn connectors are revoked, and the name is then classified against the
 * session's connectors. With no decision the session's open asks are answered; otherwise an event
 * is recorded, the inbox card is re-worded and the "ask" JSON is returned. Both paths tell the
 * panel last, so a call that ends in an error never reaches its list.
 */
#include "ide/connections/connector_gate.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "common/text/utf8.hpp"
#include "ide/connection_records/connections_files.hpp"
#include "ide/connections/connections_context.hpp"
#include "ide/connections/connector_revocation.hpp"
#include "ide/connections/gate_decisions.hpp"
#include "ide/events/event_log.hpp"
#include "ide/inbox/connector_asks.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/sessions/session_connectors.hpp"
#include "ide/state/events.hpp"

namespace morvik::ide {
namespace {

using Json = nlohmann::ordered_json;

// The two reasons to ask; a read or draft tool has no value here and is an empty optional instead.
enum class Class { not_given, live };

std::string spaced(std::string_view words) {
  std::string text(words);
  std::ranges::replace(text, '_', ' ');
  return text;
}

std::optional<Class> classify(const std::vector<Connection>& given, std::string_view tool) {
  for (const Connection& connection : given) {
    // The closing "__" keeps server names apart: "mcp__morvik-a__" does not begin
    // "mcp__morvik-a-b__t". The first connection that matches decides alone.
    if (!tool.starts_with("mcp__" + connection.config.server_name + "__")) continue;
    const auto any = [&](const std::vector<std::string>& patterns) {
      for (const auto& pattern : patterns)
        if (tool_pattern_matches(pattern, tool)) return true;
      return false;
    };
    // Live is tried first, so a tool listed both as live and as read still asks.
    if (any(connection.config.live)) return Class::live;
    if (any(connection.config.draft) || any(connection.config.read)) return std::nullopt;
    // A tool in none of the three lists counts as live, so a tool nobody has classed asks too.
    return Class::live;
  }
  return Class::not_given;
}

// Kept for the Connections panel's list of recent decisions, which hears of it at once.
void decided_for_panel(ConnectionsContext& context, const Session& session, std::string_view tool,
                       std::optional<std::string_view> reason) {
  // Recorded before the event goes out, so a listener that reads the list at once finds this
  // decision in it.
  record_gate_decision(context.gate_decisions, session, tool, reason);
  if (context.emitter) context.emitter->emit("connector-gate-decided");
}

}  // namespace

bool tool_pattern_matches(std::string_view pattern, std::string_view tool) {
  // Only a final "*" is special; elsewhere it is an ordinary character. "*" alone leaves an empty
  // prefix and covers every tool.
  if (pattern.ends_with('*')) return tool.starts_with(pattern.substr(0, pattern.size() - 1));
  return pattern == tool;
}

std::string connector_tool_words(std::string_view tool_name) {
  std::string_view rest = tool_name;
  // 12 is the length of "mcp__morvik-". Other servers keep their whole name, so the cut below then
  // falls right after "mcp".
  if (rest.starts_with("mcp__morvik-")) rest.remove_prefix(12);
  const auto cut = rest.find("__");
  if (cut == std::string_view::npos) return spaced(rest);
  return std::string(rest.substr(0, cut)) + ": " + spaced(rest.substr(cut + 2));
}

std::expected<std::optional<std::string>, std::string> decide_connector_call(ConnectionsContext& context,
                                                                             const Session& session,
                                                                             const Json& hook_input) {
  const Json* name = nullptr;
  if (hook_input.is_object()) {
    auto found = hook_input.find("tool_name");
    if (found != hook_input.end()) name = &*found;
  }
  // A bare "mcp__" passes, matches no connection and ends as not given.
  if (!name || !name->is_string() || name->get_ref<const std::string&>().size() < 5 ||
      !name->get_ref<const std::string&>().starts_with("mcp__")) {
    return std::unexpected(std::string("The call names no connector tool."));
  }
  // The whole name decides; what is kept of it (in the card, the event and the panel) is cut to the
  // outside texts' limit.
  const std::string& full_name = name->get_ref<const std::string&>();
  const std::string tool = text::cut_with_note(full_name);

  if (const auto projects = context.projects ? context.projects->projects_snapshot() : ProjectsStore::Content()) {
    for (const Project& project : *projects) {
      if (!read_project_connections(context.data_folder, project.name).connections.empty())
        revoke_withdrawn_connectors(context, project.name);
    }
  }

  const auto decided = classify(session_connectors(context.projects.get(), context.data_folder, session), full_name);
  if (!decided) {
    // Without an inbox this step is skipped and the call still succeeds; an ask further down fails
    // instead.
    if (context.inbox) {
      if (auto answered = answer_connector_asks(*context.inbox, session.id, k_answered_in_window); !answered)
        return std::unexpected(std::move(answered.error()));
    }
    decided_for_panel(context, session, tool, std::nullopt);
    // An empty optional inside a successful result means "no decision", which callers must keep
    // apart from an error.
    return std::optional<std::string>();
  }

  const bool live = *decided == Class::live;
  Json answer = {{"hookSpecificOutput",
                  {{"hookEventName", "PreToolUse"},
                   {"permissionDecision", "ask"},
                   {"permissionDecisionReason", live ? k_live_reason : k_not_given_reason}}}};
  const std::string card_text = actor_label(session.label) +
                                " is waiting for your yes in its window: " + connector_tool_words(tool) + ", " +
                                (live ? "something live or hard to undo" : "a connector it was not given") + ".";
  if (context.events) {
    Event event = event_with_session(new_event("connector-ask", card_text), session.id, session.label);
    event.repository = session.repo_path;
    // A string mode is cut to the limit, another value is kept whole if its JSON fits, and a
    // missing or larger one becomes null.
    const auto mode = hook_input.find("permission_mode");
    Json kept_mode = nullptr;
    if (mode != hook_input.end() && mode->is_string())
      kept_mode = text::cut_with_note(mode->get_ref<const std::string&>());
    else if (mode != hook_input.end() && mode->dump().size() <= text::k_outside_text_bytes)
      kept_mode = *mode;
    // By default dump throws on invalid UTF-8; replace writes a substitute character, so an odd
    // tool name cannot stop the ask.
    event.payload = Json{{"tool", tool}, {"class", live ? Json("live") : Json(nullptr)}, {"mode", kept_mode}}.dump(
        -1, ' ', false, Json::error_handler_t::replace);
    record_event(*context.events, event);
  }
  // Checked after the event is recorded, so the event log has the ask even when this returns an
  // error.
  if (!context.inbox) return std::unexpected(std::string("the inbox is unavailable"));
  if (auto card = update_open_card_text(*context.inbox, session, card_text); !card)
    return std::unexpected(std::move(card.error()));
  decided_for_panel(context, session, tool, live ? k_live_reason : k_not_given_reason);
  return std::optional<std::string>(answer.dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace morvik::ide
