/*
 * Turns one parsed JSON-RPC body into the answer to send back, or into nothing when no answer is
 * due. A body goes through `answer_json_rpc_body`, which hands each message to `answer_json_rpc`;
 * that one picks a branch by method, builds a result and wraps it with the message's `id`. No
 * state is held here between messages: what a session may see comes from the context's functions,
 * and the one lasting effect is the note in the context's log. Objects are ordered, so members
 * appear in the text in the order they are set.
 */
#include "ide/sessions/json_rpc.hpp"

#include <array>

#include "ide/context/config.hpp"
#include "ide/sessions/seat_instructions.hpp"
#include "orchestrator-api/tools/tool_list.hpp"

namespace morvik::ide {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::array<std::string_view, 4> k_versions = {"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};

struct TalkTool {
  std::string_view name;
  std::string_view description;
};

// The order here is the order in the listing. A name must also be a key of `orchestrator_tools()`,
// or `offered_tools` falls back to a bare object schema for it.
constexpr std::array<TalkTool, 3> k_talk_tools = {{
    {"add_task",
     "Write a task into the record for the loop to route: what, why, what it rests on, and who it is for (from the "
     "routing menu). Talk has no tool that reaches a helper; this is how what you want done reaches one."},
    {"talk_status",
     "Your seat in one line, made by code: how its helpers stand, and whether anything needs the person."},
    {"helper_prose",
     "A helper's own last words, only when the person has asked you for them (name the message they asked in)."},
}};

// The pointer leads into `object` itself, so it holds only while that value lives unchanged.
// Anything but an object, such as `12` or `[]`, reads as having no members.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::string text_member(const Json* params, std::string_view key) {
  const Json* value = params ? member(*params, key) : nullptr;
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

// The view returned points at constant text, not into the message. An exact match is needed:
// "2025-06-19" is not in the list and gets the default.
std::string_view protocol_version(const Json* params) {
  const Json* asked = params ? member(*params, "protocolVersion") : nullptr;
  if (asked && asked->is_string()) {
    const auto& text = asked->get_ref<const std::string&>();
    for (auto version : k_versions) {
      if (text == version) return version;
    }
  }
  return k_default_protocol_version;
}

Json initialize_result(const Session& session, const Json* params, const JsonRpcContext& context) {
  std::vector<std::string> in_scope;
  // Calling an empty `std::function` throws, so it is tested first; a session that has a project
  // needs no list.
  if (!session.project && context.projects_in_scope) in_scope = context.projects_in_scope(session);
  Json result = Json::object();
  result["protocolVersion"] = protocol_version(params);
  result["capabilities"] = {{"tools", {{"listChanged", true}}}};
  result["serverInfo"] = {
      {"name", "morvik-ide"}, {"title", "Morvik IDE"}, {"version", ::morvik::ide::context::k_version}};
  result["instructions"] = seat_instructions(session, in_scope);
  return result;
}

Json tools_list_result(const Session& session, const JsonRpcContext& context) {
  const bool talk =
      session.role == SessionRole::orchestrator && context.talk_seat_split && context.talk_seat_split(session);
  return {{"tools", talk ? offered_tools(context) : Json::array()}};
}

// `tools/call` is the one method that passes a tool; leaving `problem` empty notes the message as
// fine.
void note(const JsonRpcContext& context, const Session& session, std::string_view method,
          std::optional<std::string> tool = std::nullopt, std::optional<std::string> problem = std::nullopt) {
  if (context.log)
    record_tool_call(*context.log, session.id, session.label, method, std::move(tool), std::move(problem));
}

}  // namespace

std::string tool_not_found_error(std::string_view name) { return "There is no tool called " + std::string(name) + "."; }

Json offered_tools(const JsonRpcContext&) {
  Json tools = Json::array();
  const Json schemas = orchestrator_api::orchestrator_tools();
  for (const TalkTool& tool : k_talk_tools) {
    const Json* schema = member(schemas, tool.name);
    tools.push_back({{"name", tool.name},
                     {"description", tool.description},
                     {"inputSchema", schema ? *schema : Json{{"type", "object"}}}});
  }
  return tools;
}

Json json_rpc_error(const Json& id, int code, std::string_view message) {
  Json answer = Json::object();
  answer["jsonrpc"] = "2.0";
  answer["id"] = id;
  answer["error"] = {{"code", code}, {"message", message}};
  return answer;
}

std::optional<Json> answer_json_rpc(const Session& session, const Json& message, const JsonRpcContext& context) {
  // What counts is that `id` is there, not its value: `"id":null` gets an answer, a message
  // without the member gets none.
  const Json* id = member(message, "id");
  const Json* method_value = member(message, "method");
  const std::string method = method_value && method_value->is_string() ? method_value->get<std::string>() : "";
  const Json* params = member(message, "params");

  Json result;
  if (method == "initialize") {
    result = initialize_result(session, params, context);
  } else if (method == "ping") {
    result = Json::object();
  } else if (method == "tools/list") {
    result = tools_list_result(session, context);
  } else if (method == "tools/call") {
    const std::string name = text_member(params, "name");
    const std::string failure = tool_not_found_error(name);
    note(context, session, method, name, failure);
    // The failure travels as a result with `isError`, not as a JSON-RPC error, which is kept for
    // unknown methods.
    result = {{"content", Json::array({{{"type", "text"}, {"text", failure}}})}, {"isError", true}};
  } else {
    note(context, session, method, std::nullopt, id ? std::optional<std::string>("no such method") : std::nullopt);
    if (!id) return std::nullopt;
    return json_rpc_error(*id, -32601, "There is no method " + method + ".");
  }
  // `tools/call` has already noted itself with its tool and failure, so a second note here would
  // count it twice.
  if (method != "tools/call") note(context, session, method);
  if (!id) return std::nullopt;
  Json answer = Json::object();
  answer["jsonrpc"] = "2.0";
  answer["id"] = *id;
  answer["result"] = std::move(result);
  return answer;
}

std::optional<Json> answer_json_rpc_body(const Session& session, const Json& body, const JsonRpcContext& context) {
  if (!body.is_array()) return answer_json_rpc(session, body, context);
  Json answers = Json::array();
  // An array inside the batch is not opened in turn; it reads as a message without `id` and is
  // noted without an answer.
  for (const Json& message : body) {
    if (auto answer = answer_json_rpc(session, message, context)) answers.push_back(std::move(*answer));
  }
  if (answers.empty()) return std::nullopt;
  return answers;
}

}  // namespace morvik::ide
