#pragma once
// A small site on 127.0.0.1 for the look's tests: one page with a blue box and a bar drawn in the
// colour of the `--accent` token, whose stylesheet the test can change.

#include <httplib.h>

#include <mutex>
#include <string>
#include <thread>

namespace morvik::ide::look_testing {

class LookSite {
 public:
  LookSite() {
    server_.Get("/", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(
          "<!doctype html><html><head><link rel=stylesheet href=/site.css></head>"
          "<body><div class=box></div><div class=bar></div></body></html>",
          "text/html");
    });
    server_.Get("/site.css", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      res.set_content(
          "html,body{margin:0;background:#fff}:root{--accent:" + accent_ +
              "}.box{position:absolute;left:20px;top:30px;width:50px;height:40px;background-color:" + colour_ +
              "}.bar{position:absolute;left:0;top:100px;width:30px;height:10px;background:var(--accent)}",
          "text/css");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~LookSite() {
    server_.stop();
    thread_.join();
  }
  std::string address() const { return "http://127.0.0.1:" + std::to_string(port_) + "/ignored/path"; }
  void set_colour(std::string colour) {
    std::lock_guard lock(mutex_);
    colour_ = std::move(colour);
  }
  void set_accent(std::string accent) {
    std::lock_guard lock(mutex_);
    accent_ = std::move(accent);
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::string colour_ = "rgb(0, 0, 255)";
  std::string accent_ = "rgb(0, 128, 0)";
};

}  // namespace morvik::ide::look_testing
