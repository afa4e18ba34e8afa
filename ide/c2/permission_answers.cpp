/*
 * Carries a permission request from Claude Code to the person and the answer back.
 * hold_permission_request stores the request under a new id in the session's pending map, then
 * records the event that shows it. c2_answer finds the session from that id, has decision_for turn
 * the answer into Claude Code's terms, writes the control response to the session's input and
 * takes the request off the map. The route's lock guards the map in both. The codecs give the JSON
 * form of the answers for the `c2_answer` command.
 */
#include "ide/c2/permission_answers.hpp"

#include <optional>
#include <utility>

#include "common/json/nlohmann.hpp"
#include "common/json/read.hpp"
#include "common/json/write.hpp"
#include "ide/c2/c2_state.hpp"
#include "ide/c2/route_events.hpp"
#include "ide/command/registry.hpp"

namespace morvik::ide {
namespace {

using Json = nlohmann::ordered_json;

// False for null too, which is what a request without suggestions holds. It decides both whether
// "forThisHelper" is shown and whether it is accepted, so the two agree.
bool offers_rules(const Json& suggestions) { return suggestions.is_array() && !suggestions.empty(); }

// The control response carrying `decision` for Claude Code's request `request_id`.
std::string answer_line(const std::string& request_id, Json decision) {
  // The outer response names the request it belongs to, the inner one holds the decision.
  // "success" stands for a denial as well; the decision's `behavior` tells them apart.
  return Json{{"type", "control_response"},
              {"response", {{"subtype", "success"}, {"request_id", request_id}, {"response", std::move(decision)}}}}
      .dump();
}

// Tests the answers one by one; what is left after DecideForMe is ForThisHelper, so a new kind of
// answer needs its own test above that point. Allowing sends the tool's input back as it was
// received.
std::expected<Json, RouteError> decision_for(const PendingPermission& pending, const PermissionAnswer& answer) {
  if (std::holds_alternative<AllowOnce>(answer)) return Json{{"behavior", "allow"}, {"updatedInput", pending.input}};
  if (const auto* no = std::get_if<AnswerNo>(&answer)) return Json{{"behavior", "deny"}, {"message", no->reason}};
  if (std::holds_alternative<AlwaysInThisRepository>(answer))
    return std::unexpected(
        RouteError{"not-supported", "A rule kept in the repository is not written on this route yet."});
  if (std::holds_alternative<DecideForMe>(answer))
    return std::unexpected(
        RouteError{"not-supported", "Deciding for the person waits on recording the delegation through C1."});
  if (!offers_rules(pending.suggestions))
    return std::unexpected(
        RouteError{"not-supported", "Claude Code offered no rule for this request, so it can only be allowed once."});
  Json rules = Json::array();
  // Each rule is copied, because the pending request must stay as it was in case the write fails.
  // An object gets the destination "session" in place of any it had; other values pass unchanged.
  for (Json rule : pending.suggestions) {
    if (rule.is_object()) rule["destination"] = "session";
    rules.push_back(std::move(rule));
  }
  return Json{{"behavior", "allow"}, {"updatedInput", pending.input}, {"updatedPermissions", std::move(rules)}};
}

struct AnswerArgs {
  std::string permission;
  PermissionAnswer answer;
  AnsweredBy by;
};
const json::Record<AnswerArgs>& json_codec(json::Tag<AnswerArgs>) {
  static const auto codec = json::record<AnswerArgs>("AnswerArgs")
                                .field("permission", &AnswerArgs::permission)
                                .field("answer", &AnswerArgs::answer)
                                .field("by", &AnswerArgs::by);
  return codec;
}

std::expected<json::Raw, std::string> answer_command(const AnswerArgs& args, CommandContext& ctx) {
  auto c2 = ctx.state<C2State>();
  // Without the route's state there can be no session, so the caller gets the same error code as
  // for an unknown one.
  if (!c2) return std::unexpected(route_error_text({"unknown-session", "no session ``"}));
  auto answered = c2_answer(c2->sessions, args.permission, args.answer, args.by);
  if (!answered) return std::unexpected(route_error_text(answered.error()));
  return json::Raw{};
}

}  // namespace

// The codecs from here on stand outside the unnamed namespace because the header declares them for
// other files.
const json::Newtype<ByRule, std::string>& json_codec(json::Tag<ByRule>) {
  static const auto codec = json::newtype(&ByRule::rule);
  return codec;
}
const json::Newtype<ByGrant, std::string>& json_codec(json::Tag<ByGrant>) {
  static const auto codec = json::newtype(&ByGrant::grant);
  return codec;
}

const json::Union<PermissionAnswer>& json_codec(json::Tag<PermissionAnswer>) {
  static const auto codec =
      json::Union<PermissionAnswer>::external("PermissionAnswer")
          .unit<AllowOnce>("allowOnce")
          .unit<ForThisHelper>("forThisHelper")
          .unit<AlwaysInThisRepository>("alwaysInThisRepository")
          .fields("no", json::Record<AnswerNo>::variant("PermissionAnswer", "No").field("reason", &AnswerNo::reason))
          .unit<DecideForMe>("decideForMe");
  return codec;
}

const json::Union<AnsweredBy>& json_codec(json::Tag<AnsweredBy>) {
  static const auto codec = json::Union<AnsweredBy>::external("AnsweredBy")
                                .unit<ByPerson>("person")
                                .newtype<ByRule>("rule")
                                .newtype<ByGrant>("grant");
  return codec;
}

// The result says whether the line was a permission request, not whether it could be kept.
bool hold_permission_request(StructuredSession& session, const json::Value& line) {
  if (route_text(line, "type") != "control_request") return false;
  const json::Value& request = route_member(line, "request");
  if (route_text(request, "subtype") != "can_use_tool") return false;
  const json::Value* suggestions = request.find("permission_suggestions");
  PendingPermission pending{std::string(route_text(line, "request_id")), route_free_value(request, "input"),
                            suggestions ? json::to_ordered(*suggestions) : Json()};
  c2::PermissionRequest shown =
      route_tool_request(std::string(route_text(request, "tool_name")), route_member(request, "input"));
  // Claude Code's own reason, when it gives one, replaces the one route_tool_request may have set.
  if (const std::string_view reason = route_text(request, "decision_reason"); !reason.empty()) shown.why = reason;
  shown.suggested = AllowOnce{};
  // The answers come out as allowOnce, forThisHelper, no when rules were offered, and as
  // allowOnce, no otherwise.
  shown.answers = {"allowOnce"};
  if (offers_rules(pending.suggestions)) shown.answers.emplace_back("forThisHelper");
  shown.answers.emplace_back("no");
  {
    auto route = session.route.lock();
    // Still true, since the line was a permission request, but nothing is kept or shown.
    if (!route) return true;
    // With the counter at 4, session `s1` gives `s1.p5`. c2_answer takes the session's id back out
    // of this form, so the two must change together.
    shown.id = session.id + ".p" + std::to_string(++(*route)->permission_counter);
    (*route)->pending_permissions.emplace(shown.id, std::move(pending));
  }
  // Recorded after the request is in the map, so that an answer given as soon as the event is seen
  // finds it waiting.
  record_route_event(session, std::move(shown));
  record_route_event(session, c2::Status{WorkState::waiting_for_person});
  return true;
}

// Who answers is checked before anything is looked up, so a grant is refused even for a permission
// that does not exist.
std::expected<void, RouteError> c2_answer(C2Sessions& sessions, std::string_view permission,
                                          const PermissionAnswer& answer, const AnsweredBy& by) {
  if (std::holds_alternative<ByGrant>(by))
    return std::unexpected(RouteError{"not-supported", "Grants are not read through C1 yet, so none can answer."});
  if (std::holds_alternative<ByRule>(by) && !std::holds_alternative<AnswerNo>(answer))
    return std::unexpected(RouteError{"refused-by-rule", "A rule only ever says no."});
  // Cuts at the last ".p", so that one inside the session's id does no harm: `a.px.p2` gives
  // `a.px`. Without any, the id looked up is empty.
  const std::size_t cut = permission.rfind(".p");
  auto found =
      find_c2_session(sessions, cut == std::string_view::npos ? std::string_view() : permission.substr(0, cut));
  if (!found) return std::unexpected(std::move(found.error()));
  StructuredSession& session = **found;
  {
    // Held until the request is erased, so that two answers to one request cannot both be written:
    // the second finds nothing waiting and gets "unknown-session".
    auto route = session.route.lock();
    if (!route) return std::unexpected(RouteError{"vendor-error", "the session is unavailable"});
    auto& pending = (*route)->pending_permissions;
    const auto waiting = pending.find(std::string(permission));
    if (waiting == pending.end())
      return std::unexpected(RouteError{"unknown-session", "no request `" + std::string(permission) + "` is waiting"});
    auto decision = decision_for(waiting->second, answer);
    if (!decision) return std::unexpected(std::move(decision.error()));
    // Held from the write on, so that what the agent goes on to say comes after the answer.
    const std::string line = answer_line(waiting->second.request_id, *decision);
    JournalHold journal(session, line.size());
    auto written = write_process_session_line(session.input, line);
    if (!written)
      return std::unexpected(RouteError{std::move(written.error().code), std::move(written.error().message)});
    // Ends the iterator `waiting`, which must not be used after this; the line above already has
    // its own copy of the request's id.
    pending.erase(waiting);
    journal.record(c2::PermissionAnswered{std::string(permission), answer, by});
    // With two requests waiting, the first answer leaves the status at waiting and the second sets
    // it to working.
    if (pending.empty()) journal.record(c2::Status{WorkState::working});
  }
  // Called after the block has let go of the route and the journal, so that what it runs can take
  // them again. The returns above come before anything is recorded and have nothing to hand on.
  hand_on_route_events(session);
  return {};
}

void register_permission_answer_commands(CommandRegistry& commands) { commands.add("c2_answer", answer_command); }

}  // namespace morvik::ide
