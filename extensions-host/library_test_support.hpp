#pragma once
// A library on this computer for the tests: an http server on 127.0.0.1 whose answer for each path
// a test scripts.

#include <httplib.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace morvik::extensions::testing {

// A library on this computer: what it answers for a path is scripted per test.
class Library {
 public:
  Library() {
    server_.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      std::function<void(httplib::Response&)> answer;
      {
        std::lock_guard lock(mutex_);
        const auto it = answers_.find(req.path);
        if (it != answers_.end()) answer = it->second;
        accept_encoding_ = req.get_header_value("Accept-Encoding");
      }
      if (answer)
        answer(res);
      else
        res.status = 404;
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Library() {
    server_.stop();
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/extensions/"; }
  void answer(const std::string& path, std::function<void(httplib::Response&)> answer) {
    std::lock_guard lock(mutex_);
    answers_[path] = std::move(answer);
  }
  void serve(const std::string& path, std::string body) {
    answer(path, [body](httplib::Response& res) { res.set_content(body, "application/octet-stream"); });
  }
  std::string accept_encoding() {
    std::lock_guard lock(mutex_);
    return accept_encoding_;
  }

 private:
  httplib::Server server_;
  std::mutex mutex_;
  std::map<std::string, std::function<void(httplib::Response&)>> answers_;
  std::string accept_encoding_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace morvik::extensions::testing
