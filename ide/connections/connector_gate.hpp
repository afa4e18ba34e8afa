#pragma once
// The connector gate that Claude Code's tool hook asks before every connector tool: it never allows
// or denies on its own. A tool of a connector the helper was not given, or one that changes
// something live, is answered "ask" with a reason (and the person's inbox says that the helper
// waits for a yes in its window); a tool that only reads or drafts gets no decision. It answers at
// once; nothing waits for the person.

#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "ide/agents/session_record.hpp"

namespace morvik::ide {

struct ConnectionsContext;

inline constexpr std::string_view k_not_given_reason =
    "This connector is not one this helper was given, so it needs your yes first.";
inline constexpr std::string_view k_live_reason =
    "This changes something live or hard to undo, so it needs your yes first.";
inline constexpr std::string_view k_answered_in_window = "No longer waiting: answered in its window.";

// The hook answer as compact JSON ("ask" with its reason), none for no decision, or the refusal:
// "The call names no connector tool." or the inbox's sentence. Runs the revocation pass of every
// project with connections first, records a `connector-ask` event and sets the session's connector
// ask for an "ask", and answers the session's open asks when no yes is needed. Blocks.
std::expected<std::optional<std::string>, std::string> decide_connector_call(ConnectionsContext& context,
                                                                             const Session& session,
                                                                             const nlohmann::ordered_json& hook_input);

// The tool name in plain words: "mcp__morvik-board__list_cards" → "board: list cards". Pure.
std::string connector_tool_words(std::string_view tool_name);

// Whether a tool pattern covers a tool: equal, or "prefix*" and the tool begins with the prefix.
bool tool_pattern_matches(std::string_view pattern, std::string_view tool);

}  // namespace morvik::ide
