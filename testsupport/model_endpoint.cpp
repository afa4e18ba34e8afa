#include "testsupport/model_endpoint.hpp"

#include <algorithm>

namespace morvik::testing {
namespace {

using Json = nlohmann::json;

// One server-sent event: its name and its data, whose last key is its type.
std::string event(std::string_view name, Json data) {
  data["type"] = name;
  return "event: " + std::string(name) + "\ndata: " + data.dump() + "\n\n";
}

// The whole streamed answer of one message holding one content block.
std::string stream(const Json& model, int number, const Json& start_block, const Json& delta, bool tool_use) {
  const std::string stop = tool_use ? "tool_use" : "end_turn";
  Json message = {{"id", "msg_scripted_" + std::to_string(number)},
                  {"type", "message"},
                  {"role", "assistant"},
                  {"model", model},
                  {"content", Json::array()},
                  {"stop_reason", nullptr},
                  {"stop_sequence", nullptr},
                  {"usage", {{"input_tokens", 1}, {"output_tokens", 1}}}};
  return event("message_start", {{"message", message}}) +
         event("content_block_start", {{"index", 0}, {"content_block", start_block}}) +
         event("content_block_delta", {{"index", 0}, {"delta", delta}}) + event("content_block_stop", {{"index", 0}}) +
         event("message_delta",
               {{"delta", {{"stop_reason", stop}, {"stop_sequence", nullptr}}}, {"usage", {{"output_tokens", 1}}}}) +
         event("message_stop", Json::object());
}

std::string text_of(const Json& content) {
  if (content.is_string()) return content.get<std::string>();
  std::string text;
  if (content.is_array())
    for (const Json& block : content)
      if (block.is_object() && block.value("type", "") == "text" && block["text"].is_string())
        text += block["text"].get<std::string>();
  return text;
}

}  // namespace

bool ScriptedModel::Request::turn() const { return !tools().empty(); }

std::vector<std::string> ScriptedModel::Request::tools() const {
  std::vector<std::string> names;
  if (body.is_object() && body.contains("tools") && body["tools"].is_array())
    for (const Json& tool : body["tools"])
      if (tool.is_object() && tool.contains("name") && tool["name"].is_string())
        names.push_back(tool["name"].get<std::string>());
  return names;
}

std::string ScriptedModel::Request::last_user_text() const {
  if (!body.is_object() || !body.contains("messages") || !body["messages"].is_array()) return {};
  const Json& messages = body["messages"];
  for (auto message = messages.rbegin(); message != messages.rend(); ++message) {
    if (!message->is_object() || message->value("role", "") != "user") continue;
    const Json& content = (*message)["content"];
    if (content.is_string()) return content.get<std::string>();
    if (!content.is_array()) return {};
    for (auto block = content.rbegin(); block != content.rend(); ++block)
      if (block->is_object() && block->value("type", "") == "text" && (*block)["text"].is_string())
        return (*block)["text"].get<std::string>();
    return {};
  }
  return {};
}

std::optional<std::string> ScriptedModel::Request::tool_result(std::string_view tool_use_id) const {
  if (!body.is_object() || !body.contains("messages") || !body["messages"].is_array()) return std::nullopt;
  for (const Json& message : body["messages"]) {
    if (!message.is_object() || !message.contains("content") || !message["content"].is_array()) continue;
    for (const Json& block : message["content"])
      if (block.is_object() && block.value("type", "") == "tool_result" &&
          block.value("tool_use_id", "") == tool_use_id)
        return block.contains("content") ? text_of(block["content"]) : std::string();
  }
  return std::nullopt;
}

ScriptedModel::ScriptedModel() {
  // Claude Code's requests carry its whole system prompt and every tool's schema.
  server_.set_payload_max_length(64 << 20);
  server_.Post(R"(/v1/messages/count_tokens)", [this](const httplib::Request& request, httplib::Response& response) {
    {
      std::lock_guard lock(mutex_);
      log_.push_back({request.path, Json::parse(request.body, nullptr, false)});
    }
    changed_.notify_all();
    response.set_content(R"({"input_tokens":1})", "application/json");
  });
  server_.Post(R"(/v1/messages)", [this](const httplib::Request& request, httplib::Response& response) {
    response.set_header("Cache-Control", "no-cache");
    response.set_content(answer(request), "text/event-stream");
  });
  port_ = server_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ScriptedModel::~ScriptedModel() {
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

std::string ScriptedModel::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void ScriptedModel::then_say(std::string text) {
  std::lock_guard lock(mutex_);
  script_.push_back({std::move(text), {}, {}, {}});
}

std::string ScriptedModel::then_call(std::string tool, nlohmann::json input) {
  std::lock_guard lock(mutex_);
  std::string id = "toolu_" + std::to_string(++steps_);
  script_.push_back({{}, std::move(tool), std::move(input), id});
  return id;
}

std::string ScriptedModel::answer(const httplib::Request& http) {
  Request request{http.path, Json::parse(http.body, nullptr, false)};
  const bool turn = request.turn();
  Step step{"ok", {}, {}, {}};
  int number = 0;
  {
    std::lock_guard lock(mutex_);
    number = ++messages_;
    const auto offers = [&](const std::string& tool) {
      const auto tools = request.tools();
      return std::ranges::find(tools, tool) != tools.end();
    };
    if (turn && !script_.empty() && (script_.front().tool.empty() || offers(script_.front().tool))) {
      step = std::move(script_.front());
      script_.pop_front();
    }
    log_.push_back(request);
  }
  changed_.notify_all();
  const Json model = request.body.is_object() && request.body.contains("model") ? request.body["model"] : Json();
  if (!step.tool.empty())
    return stream(model, number,
                  {{"type", "tool_use"}, {"id", step.id}, {"name", step.tool}, {"input", Json::object()}},
                  {{"type", "input_json_delta"}, {"partial_json", step.input.dump()}}, true);
  return stream(model, number, {{"type", "text"}, {"text", ""}}, {{"type", "text_delta"}, {"text", step.text}}, false);
}

std::vector<ScriptedModel::Request> ScriptedModel::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::optional<ScriptedModel::Request> ScriptedModel::wait_for(const std::function<bool(const Request&)>& test,
                                                              std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock lock(mutex_);
  std::size_t seen = 0;
  while (true) {
    for (; seen < log_.size(); ++seen)
      if (test(log_[seen])) return log_[seen];
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
      for (; seen < log_.size(); ++seen)
        if (test(log_[seen])) return log_[seen];
      return std::nullopt;
    }
  }
}

}  // namespace morvik::testing
