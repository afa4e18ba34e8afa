#pragma once
// Fixtures for the sources tests: a bare repository reached by a file:// address, a loopback host
// that wants a sign-in, and a loopback port nothing listens on.

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "testsupport/testsupport.hpp"

namespace morvik::ide::sources_testing {

namespace stdfs = std::filesystem;

// A bare repository at {dir}/remote/acme/tool.git holding one commit, and its file:// address.
struct Remote {
  testing::TempDir dir;
  stdfs::path bare = dir / "remote" / "acme" / "tool.git";
  std::string url = "file://" + bare.string();
  Remote() {
    testing::isolate_git();
    testing::make_repository(dir / "work");
    stdfs::create_directories(bare.parent_path());
    testing::sh_ok("git clone -q --bare work " + bare.string(), dir.path());
  }
};

// A loopback server that answers every request with 401, as a host that wants a sign-in does.
struct SignInServer {
  httplib::Server server;
  int port = 0;
  std::thread thread;
  SignInServer() {
    server.Get(".*", [](const httplib::Request&, httplib::Response& res) {
      res.status = 401;
      res.set_header("WWW-Authenticate", "Basic realm=\"code\"");
    });
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    // stop() only reaches a server whose loop has begun.
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~SignInServer() {
    server.stop();
    thread.join();
  }
};

// A loopback port nothing listens on.
inline int closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

}  // namespace morvik::ide::sources_testing
