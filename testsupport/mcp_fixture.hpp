#pragma once
// A small Model Context Protocol server on 127.0.0.1 standing in for a project's connector: plain
// HTTP at /mcp, JSON-RPC answered as JSON, offering the tools it is given. Each tool answers with a
// fixed text; every call is logged. Safe from any thread.

#include <httplib.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace morvik::testing {

class FixtureMcpServer {
 public:
  struct Call {
    std::string tool;
    nlohmann::json arguments;
  };

  // `tools`: each tool's name and the text its calls answer.
  explicit FixtureMcpServer(std::vector<std::pair<std::string, std::string>> tools);
  ~FixtureMcpServer();
  FixtureMcpServer(const FixtureMcpServer&) = delete;
  FixtureMcpServer& operator=(const FixtureMcpServer&) = delete;

  // "http://127.0.0.1:PORT/mcp".
  std::string address() const;
  // Every tool call so far, oldest first.
  std::vector<Call> calls() const;

 private:
  nlohmann::json answer(const nlohmann::json& message);

  std::vector<std::pair<std::string, std::string>> tools_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
};

}  // namespace morvik::testing
