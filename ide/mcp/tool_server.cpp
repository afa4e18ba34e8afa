#include "ide/mcp/tool_server.hpp"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/runtime/runtime.hpp"

namespace morvik::ide {

namespace {
constexpr const char* k_not_yet = "The IDE's tools are not available in this version yet.";
}  // namespace

struct ToolServer::Impl {
  httplib::Server server;
  std::thread thread;
  std::atomic<bool> listening_ended = false;
};

std::expected<std::unique_ptr<ToolServer>, std::string> ToolServer::start(Options options) {
  auto impl = std::make_unique<Impl>();
  const auto answer_not_yet = [](const httplib::Request&, httplib::Response& response) {
    response.status = 503;
    response.set_content(k_not_yet, "text/plain; charset=utf-8");
  };
  impl->server.Post("/mcp", answer_not_yet);
  impl->server.Get("/mcp", answer_not_yet);
  impl->server.Post("/connector-gate", answer_not_yet);
  const int port = impl->server.bind_to_any_port(options.host);
  if (port < 0) return std::unexpected("no port could be bound on " + options.host);
  impl->thread = std::thread([impl = impl.get()] {
    runtime::name_this_thread("tool-server");
    impl->server.listen_after_bind();
    impl->listening_ended = true;
  });
  // The server's stop() only reaches a server that is already listening: wait for the thread to get
  // there, or a stop right after start would leave it waiting for a connection forever.
  while (!impl->server.is_running() && !impl->listening_ended)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  return std::unique_ptr<ToolServer>(new ToolServer(std::move(impl), port, options.host));
}

ToolServer::ToolServer(std::unique_ptr<Impl> impl, int port, std::string host)
    : impl_(std::move(impl)), port_(port), address_("http://" + host + ":" + std::to_string(port) + "/mcp") {}

ToolServer::~ToolServer() { stop(); }

void ToolServer::stop() {
  if (!impl_->thread.joinable()) return;
  impl_->server.stop();
  impl_->thread.join();
}

}  // namespace morvik::ide
