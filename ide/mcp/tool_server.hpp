#pragma once
// The agents' tool server on the loopback address. Until the tools and the connector gate exist it
// only holds its place: it binds 127.0.0.1 on a port the system picks, so start-up can record where
// agents will reach it, and answers every request that the tools are not there yet.

#include <expected>
#include <memory>
#include <string>

namespace morvik::ide {

class ToolServer {
 public:
  struct Options {
    std::string host = "127.0.0.1";
  };

  // Binds and starts serving on a named thread of its own. Gives the server, or the sentence why
  // it could not listen.
  static std::expected<std::unique_ptr<ToolServer>, std::string> start(Options options);
  ~ToolServer();  // stops serving and joins its thread
  ToolServer(const ToolServer&) = delete;
  ToolServer& operator=(const ToolServer&) = delete;

  // "http://127.0.0.1:<port>/mcp".
  const std::string& address() const { return address_; }
  int port() const { return port_; }
  // Stops serving; idempotent.
  void stop();

  struct Impl;

 private:
  explicit ToolServer(std::unique_ptr<Impl> impl, int port, std::string host);
  std::unique_ptr<Impl> impl_;
  int port_;
  std::string address_;
};

}  // namespace morvik::ide
