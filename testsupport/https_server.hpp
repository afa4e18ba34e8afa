#pragma once
// A loopback HTTPS server whose certificate comes from a test authority made for this run, so
// clients are tested with their certificate checks on. Add routes to `server`, then `start()`.

#include <httplib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testsupport/testsupport.hpp"

namespace morvik::testing {

class TestHttpsServer {
 public:
  TestHttpsServer();
  ~TestHttpsServer();
  TestHttpsServer(const TestHttpsServer&) = delete;
  TestHttpsServer& operator=(const TestHttpsServer&) = delete;

  httplib::SSLServer& server() { return *server_; }
  using Headers = std::vector<std::pair<std::string, std::string>>;
  // Answers GET `path` with `status`, `headers` and `body`, typed as HTML when it starts with '<' and as JSON
  // otherwise; `seen`, when given, is called with each request first.
  void answer(const std::string& path, int status, std::string body, Headers headers = {},
              std::function<void(const httplib::Request&)> seen = {});
  void start();
  int port() const { return port_; }
  // "https://127.0.0.1:PORT" followed by `path`.
  std::string address(std::string_view path) const;
  // The test authority's certificate, for the client to trust.
  std::filesystem::path ca_file() const { return certs_ / "ca.pem"; }
  const TempDir& certs() const { return certs_; }

 private:
  TempDir certs_;
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace morvik::testing
