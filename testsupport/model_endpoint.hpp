#pragma once
// A scripted model service on 127.0.0.1 for the real Claude Code: plain HTTP speaking the Messages
// API with streamed (server-sent event) answers. It is not a model: each turn of the agent's
// conversation (a request that offers tools) takes the next step of a script the test gives, and
// every other request (a title for the session, say) is answered with a short text. Every request
// is logged as it came. Safe from any thread.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace morvik::testing {

class ScriptedModel {
 public:
  struct Request {
    std::string path;
    nlohmann::json body;  // null when the body was not JSON
    // True for a turn of the agent's own conversation: the request offers tools.
    bool turn() const;
    // The names of the tools the request offers, in order.
    std::vector<std::string> tools() const;
    // The last text block of the last message whose role is "user", or empty.
    std::string last_user_text() const;
    // The content of the tool result that answers `tool_use_id`, as text, or none.
    std::optional<std::string> tool_result(std::string_view tool_use_id) const;
  };

  ScriptedModel();
  ~ScriptedModel();
  ScriptedModel(const ScriptedModel&) = delete;
  ScriptedModel& operator=(const ScriptedModel&) = delete;

  // "http://127.0.0.1:PORT", for ANTHROPIC_BASE_URL.
  std::string base_url() const;

  // The next turn answers with this text and ends the turn.
  void then_say(std::string text);
  // The next turn that offers `tool` asks for it with `input` (a turn before it that does not offer
  // the tool, say before an MCP server is connected, is answered "ok"); its id is "toolu_" followed
  // by the step's number. Returns that id. Once the script is used up, every turn is answered "ok".
  std::string then_call(std::string tool, nlohmann::json input);

  // Every request so far, oldest first.
  std::vector<Request> requests() const;
  // Waits until some request satisfies `test`, at most `limit`; that request, or none.
  std::optional<Request> wait_for(const std::function<bool(const Request&)>& test,
                                  std::chrono::milliseconds limit) const;

 private:
  struct Step {
    std::string text;
    std::string tool;
    nlohmann::json input;
    std::string id;
  };
  std::string answer(const httplib::Request& request);

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<Step> script_;
  std::vector<Request> log_;
  int steps_ = 0;
  int messages_ = 0;
};

}  // namespace morvik::testing
