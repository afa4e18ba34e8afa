#pragma once
// Claude Code's permission requests on the structured route: each `can_use_tool` request it sends
// is held as a pending permission and shown as a "permission-request" event; `c2_answer` writes the
// person's answer back as a control response.

#include <expected>
#include <nlohmann/json.hpp>
#include <string_view>

#include "common/json/fwd.hpp"
#include "common/json/value.hpp"
#include "ide/c2/structured_session.hpp"

namespace morvik::ide {

class CommandRegistry;

// "allowOnce", "forThisHelper", "alwaysInThisRepository", {"no": {"reason"}}, "decideForMe".
const json::Union<PermissionAnswer>& json_codec(json::Tag<PermissionAnswer>);
const json::Newtype<ByRule, std::string>& json_codec(json::Tag<ByRule>);
const json::Newtype<ByGrant, std::string>& json_codec(json::Tag<ByGrant>);
// "person", {"rule": text}, {"grant": text}.
const json::Union<AnsweredBy>& json_codec(json::Tag<AnsweredBy>);

// When `line` is a control request of the subtype "can_use_tool": keeps it pending under the
// session's next permission id and journals its "permission-request" event and the status
// "waitingForPerson"; true then. False for any other line.
bool hold_permission_request(StructuredSession& session, const json::Value& line);

// Answers the pending permission `permission`: allow once, allow with the suggestions Claude Code
// offered (each given the destination "session"), or deny with the reason. A grant cannot answer,
// a rule only says no, and the answers this route does not carry out are refused; a refusal or a
// failed write leaves the request pending. Journals "permission-answered", then the status
// "working" when nothing is pending any more.
std::expected<void, RouteError> c2_answer(C2Sessions& sessions, std::string_view permission,
                                          const PermissionAnswer& answer, const AnsweredBy& by);

// Fills c2_answer (permission, answer, by), answering null; its failure is the route error as JSON.
void register_permission_answer_commands(CommandRegistry& commands);

}  // namespace morvik::ide
