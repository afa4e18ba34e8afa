/*
 * Answers JSON-RPC messages posted to /mcp on loopback, offering a fixed list of tools that each
 * return a fixed text. The constructor adds the routes, binds a free port and starts the serving
 * thread, so address() is usable at once. Requests are handled on server threads while the test
 * reads calls(), which is why the recorded calls sit behind a mutex.
 */
#include "testsupport/mcp_fixture.hpp"

#include <chrono>

namespace morvik::testing {

using Json = nlohmann::json;

FixtureMcpServer::FixtureMcpServer(std::vector<std::pair<std::string, std::string>> tools) : tools_(std::move(tools)) {
  server_.Post("/mcp", [this](const httplib::Request& request, httplib::Response& response) {
    // With exceptions off, bad JSON comes back as a discarded value and ends in the 400 below, as
    // does a batch sent as an array.
    const Json message = Json::parse(request.body, nullptr, false);
    if (message.is_discarded() || !message.is_object()) {
      response.status = 400;
      return;
    }
    // A notification has no id and gets no answer.
    if (!message.contains("id")) {
      response.status = 202;
      return;
    }
    response.set_content(answer(message).dump(), "application/json");
  });
  // No stream of server messages: the client goes on without one.
  server_.Get("/mcp", [](const httplib::Request&, httplib::Response& response) { response.status = 405; });
  port_ = server_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FixtureMcpServer::~FixtureMcpServer() {
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

std::string FixtureMcpServer::address() const { return "http://127.0.0.1:" + std::to_string(port_) + "/mcp"; }

std::vector<FixtureMcpServer::Call> FixtureMcpServer::calls() const {
  // Held while the copy is made, so the caller gets a list that later requests don't change.
  std::lock_guard lock(mutex_);
  return calls_;
}

Json FixtureMcpServer::answer(const Json& message) {
  const std::string method = message.value("method", "");
  // An empty object stands in for absent params because value() throws on null.
  const Json params = message.contains("params") ? message["params"] : Json::object();
  Json result;
  if (method == "initialize") {
    // Agrees to whichever protocol version the client asks for; the fixed one is used only when it
    // names none.
    result = {{"protocolVersion", params.value("protocolVersion", "2025-06-18")},
              {"capabilities", {{"tools", Json::object()}}},
              {"serverInfo", {{"name", "fixture"}, {"version", "1.0.0"}}}};
  } else if (method == "tools/list") {
    result["tools"] = Json::array();
    for (const auto& [name, text] : tools_)
      result["tools"].push_back({{"name", name},
                                 {"description", "A fixture tool: " + name},
                                 {"inputSchema", {{"type", "object"}, {"properties", Json::object()}}}});
  } else if (method == "tools/call") {
    const std::string name = params.value("name", "");
    std::string text = "There is no tool called " + name + ".";
    bool found = false;
    // There is no early exit, so with two tools of one name the later text wins.
    for (const auto& [tool, answer] : tools_)
      if (tool == name) text = answer, found = true;
    {
      std::lock_guard lock(mutex_);
      // Unknown tools are recorded too, and before the answer goes out, so a client that has its
      // answer can count on finding the call in calls().
      calls_.push_back({name, params.contains("arguments") ? params["arguments"] : Json::object()});
    }
    // An unknown tool is still a result, marked isError; only an unknown method gets a JSON-RPC
    // error.
    result = {{"content", {{{"type", "text"}, {"text", text}}}}, {"isError", !found}};
  } else if (method == "ping") {
    result = Json::object();
  } else {
    return {{"jsonrpc", "2.0"}, {"id", message["id"]}, {"error", {{"code", -32601}, {"message", "no such method"}}}};
  }
  return {{"jsonrpc", "2.0"}, {"id", message["id"]}, {"result", result}};
}

}  // namespace morvik::testing
