/*
 * Makes a test authority and a server certificate signed by it with openssl, then serves HTTPS on
 * loopback from a thread of its own. Routes go in before start(), and address() gives a usable
 * port only after it. The destructor stops the server and joins the thread.
 */
#include "testsupport/https_server.hpp"

#include <chrono>

namespace morvik::testing {

TestHttpsServer::TestHttpsServer() {
  // Clients connect by IP address, and certificate checks match that against an IP entry among the
  // alternative names.
  write_file(certs_ / "ext", "subjectAltName=IP:127.0.0.1\n");
  sh_ok(
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem -days 1 "
      "-subj /CN=test-ca 2>/dev/null && "
      "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr "
      "-subj /CN=127.0.0.1 2>/dev/null && "
      "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 1 "
      "-extfile ext 2>/dev/null",
      certs_.path());
  server_ = std::make_unique<httplib::SSLServer>((certs_ / "server.pem").c_str(), (certs_ / "server.key").c_str());
}

void TestHttpsServer::start() {
  // Binding comes before the thread starts, so the port the system picked is known when start()
  // returns.
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestHttpsServer::~TestHttpsServer() {
  server_->stop();
  // Not joinable when start() was never called.
  if (thread_.joinable()) thread_.join();
}

void TestHttpsServer::answer(const std::string& path, int status, std::string body, Headers headers,
                             std::function<void(const httplib::Request&)> seen) {
  server_->Get(path, [status, body = std::move(body), headers = std::move(headers), seen = std::move(seen)](
                         const httplib::Request& req, httplib::Response& res) {
    // Runs on a server thread, so whatever `seen` shares with the test needs its own
    // synchronisation.
    if (seen) seen(req);
    res.status = status;
    for (const auto& [name, value] : headers) res.set_header(name, value);
    res.set_content(body, body.starts_with('<') ? "text/html" : "application/json");
  });
}

std::string TestHttpsServer::address(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

}  // namespace morvik::testing
