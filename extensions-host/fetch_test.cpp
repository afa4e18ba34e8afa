#include "extensions-host/fetch.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "testsupport/https_server.hpp"

namespace morvik::extensions {
namespace {

using namespace std::chrono_literals;

// A plain loopback server that counts the requests it was sent.
class LoopbackServer {
 public:
  LoopbackServer() {
    server.Get("/body", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::string(std::stoul(req.get_param_value("n")), 'b'), "text/plain");
    });
    server.Get("/redirect", [](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", "/elsewhere");
      res.set_content("moved", "text/plain");
    });
    server.Get("/word", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("X-Word", "caf\xc3\xa9");
      res.set_header("X-Plain", "tea\tand cake");
      res.set_content("ok", "text/plain");
    });
    server.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(2s);
      res.set_content("late", "text/plain");
    });
    server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      std::string seen;
      for (const auto& [name, value] : req.headers) {
        if (name.starts_with("X-")) seen += name + "=" + value + ";";
      }
      res.set_content(seen + req.body, "text/plain");
    });
    server.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
      ++requests;
      return httplib::Server::HandlerResponse::Unhandled;
    });
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~LoopbackServer() {
    server.stop();
    thread.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }

  httplib::Server server;
  std::atomic<int> requests{0};
  int port = 0;
  std::thread thread;
};

FetchRequest request(std::string method, std::string url) {
  FetchRequest r;
  r.method = std::move(method);
  r.url = std::move(url);
  r.time_limit = 5s;
  r.size_limit = 1000;
  r.hosts = std::vector<std::string>{"127.0.0.1"};
  return r;
}

TEST(Fetch, TheBodyMayReachTheLimitAndNotPassIt) {
  LoopbackServer server;
  const auto whole = fetch_url(request("GET", server.url("/body?n=1000")));
  ASSERT_TRUE(whole) << whole.error().says;
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(whole->body, std::string(1000, 'b'));
  const auto over = fetch_url(request("GET", server.url("/body?n=1001")));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(),
            (HostError{ErrorCause::too_large, server.url("/body?n=1001") + " sent more than the 1000 bytes allowed."}));
}

TEST(Fetch, ARedirectIsHandedBackWithAnEmptyBody) {
  LoopbackServer server;
  const auto answer = fetch_url(request("GET", server.url("/redirect")));
  ASSERT_TRUE(answer) << answer.error().says;
  EXPECT_EQ(answer->status, 302);
  EXPECT_EQ(answer->body, "");
  const auto location =
      std::find_if(answer->headers.begin(), answer->headers.end(), [](const auto& h) { return h.first == "location"; });
  ASSERT_NE(location, answer->headers.end());
  EXPECT_EQ(location->second, "/elsewhere");
  EXPECT_EQ(server.requests.load(), 1) << "the target was not asked";
}

TEST(Fetch, HeadersGoOutInOrderAndComeBackLowerCasedWithUnprintableValuesEmpty) {
  LoopbackServer server;
  auto post = request("POST", server.url("/echo"));
  post.headers = {{"X-One", "1"}, {"X-Two", "\ttabbed"}};
  post.body = "payload";
  const auto echoed = fetch_url(post);
  ASSERT_TRUE(echoed) << echoed.error().says;
  EXPECT_EQ(echoed->body, "X-One=1;X-Two=tabbed;payload");

  const auto words = fetch_url(request("GET", server.url("/word")));
  ASSERT_TRUE(words) << words.error().says;
  std::map<std::string, std::string> headers(words->headers.begin(), words->headers.end());
  EXPECT_EQ(headers.at("x-word"), "") << "not printable ASCII";
  EXPECT_EQ(headers.at("x-plain"), "tea\tand cake");
}

TEST(Fetch, WhatCannotBeAskedIsRefusedBeforeAnythingIsSent) {
  LoopbackServer server;
  struct Case {
    std::string label;
    FetchRequest request;
    HostError refusal;
  };
  auto line_feed = request("GET", server.url("/word"));
  line_feed.headers = {{"X-Evil", "a\r\nX-Injected: 1"}};
  auto bad_name = request("GET", server.url("/word"));
  bad_name.headers = {{"X Evil", "a"}};
  const Case cases[] = {
      {"a header with a line feed",
       line_feed,
       {ErrorCause::failed,
        server.url("/word") + " could not be reached: the value of the header `X-Evil` holds a control character"}},
      {"a header name with a blank",
       bad_name,
       {ErrorCause::failed, server.url("/word") + " could not be reached: `X Evil` is not a header name"}},
      {"a method with a blank",
       request("GE T", server.url("/word")),
       {ErrorCause::refused, "GE T is not a way to ask for something."}},
  };
  for (const auto& c : cases) {
    const auto answer = fetch_url(c.request);
    ASSERT_FALSE(answer) << c.label;
    EXPECT_EQ(answer.error(), c.refusal) << c.label;
  }
  EXPECT_EQ(server.requests.load(), 0) << "the server saw nothing";
}

TEST(Fetch, AHeadThatComesTooLateTimesOut) {
  LoopbackServer server;
  auto slow = request("GET", server.url("/slow"));
  slow.time_limit = 300ms;
  const auto answer = fetch_url(slow);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), (HostError{ErrorCause::timed_out, server.url("/slow") + " did not answer in time."}));
}

TEST(Fetch, HttpsIsCheckedAgainstTheAuthoritiesTrusted) {
  morvik::testing::TestHttpsServer server;
  server.server().Get("/hello",
                      [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
  server.start();
  const auto trusted = fetch_url(request("GET", server.address("/hello")), {.ca_file = server.ca_file()});
  ASSERT_TRUE(trusted) << trusted.error().says;
  EXPECT_EQ(trusted->body, "hello");
  const auto untrusted = fetch_url(request("GET", server.address("/hello")));
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().cause, ErrorCause::failed);
  EXPECT_TRUE(untrusted.error().says.starts_with(server.address("/hello") + " could not be reached: "))
      << untrusted.error().says;
}

}  // namespace
}  // namespace morvik::extensions
