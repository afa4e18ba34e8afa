/*
 * Runs fetch_url against real servers on this computer and checks the answer, the exact failure
 * and how many requests arrived. LoopbackServer holds the routes and counts requests on its own
 * threads, and request() builds a request that its address rule allows, which the tests then
 * alter. The tests cover the size limit, redirects, headers, refusals before sending, the time
 * limit, name lookup and HTTPS. Most cases start a fresh server on a port the system picks, so
 * expected addresses are built from that port at run time.
 */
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
  // Routes are registered before the server listens. Handlers that need the port capture `this`
  // and read it when a request arrives, because it is still 0 while they are being registered.
  LoopbackServer() {
    server.Get("/body", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::string(std::stoul(req.get_param_value("n")), 'b'), "text/plain");
    });
    server.Get("/redirect", [](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", "/elsewhere");
      res.set_content("moved", "text/plain");
    });
    // /hop/N sends the asker on to hop N-1, relative to itself; hop 0 says how it was asked.
    const auto hop = [](const httplib::Request& req, httplib::Response& res) {
      const int n = std::stoi(req.matches[1]);
      if (n == 0) {
        // A plain GET has neither X-Kept nor a body, so it yields "GET" and two blanks, which is
        // what the redirect test expects.
        res.set_content(req.method + " " + req.get_header_value("X-Kept") + " " + req.body, "text/plain");
        return;
      }
      // 307 asks for the same method and body again, so a POST should reach hop 0 as a POST.
      res.status = 307;
      // From /hop/3 the relative address "../hop/2" resolves to /hop/2, so following it also needs
      // the address joined correctly.
      res.set_header("Location", "../hop/" + std::to_string(n - 1));
      res.set_content("moved", "text/plain");
    };
    server.Get(R"(/hop/(\d+))", hop);
    server.Post(R"(/hop/(\d+))", hop);
    server.Get("/away", [this](const httplib::Request&, httplib::Response& res) {
      res.status = 301;
      res.set_header("Location", "http://localhost:" + std::to_string(port) + "/hop/0");
    });
    // Keeps the allowed address and changes only the scheme, so the host rules let it through and
    // the refusal has to come from the client library.
    server.Get("/ftp", [this](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", "ftp://127.0.0.1:" + std::to_string(port) + "/file");
    });
    server.Get("/host", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.get_header_value("Host"), "text/plain");
    });
    // One value holds bytes beyond ASCII, the other a tab between printable characters; the header
    // test expects the first to come back empty and the second intact.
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
        // Leaves out the headers the client adds by itself, so the expected text depends only on
        // what the test set.
        if (name.starts_with("X-")) seen += name + "=" + value + ";";
      }
      res.set_content(seen + req.body, "text/plain");
    });
    // Runs ahead of route matching, so a request to an unknown path counts too; Unhandled lets the
    // normal routing go on.
    server.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
      ++requests;
      return httplib::Server::HandlerResponse::Unhandled;
    });
    // Binding comes before the thread starts, so the port is known and can no longer change once
    // the constructor returns.
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~LoopbackServer() {
    // Stopping makes listen_after_bind return, which lets the join finish. Destroying a thread
    // that is still joinable would end the whole test process.
    server.stop();
    thread.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }

  httplib::Server server;
  // Atomic because the server's threads raise it while the test's thread reads and resets it.
  std::atomic<int> requests{0};
  int port = 0;
  std::thread thread;
};

// The rule names the address without a port, so it fits whichever port the server got. Five
// seconds is ample for loopback, and 1000 bytes is the limit that the size test sits on.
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
  // The limit itself is still allowed: 1000 bytes pass and 1001 fail, which pins the comparison to
  // the exact byte.
  const auto whole = fetch_url(request("GET", server.url("/body?n=1000")));
  ASSERT_TRUE(whole) << whole.error().says;
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(whole->body, std::string(1000, 'b'));
  const auto over = fetch_url(request("GET", server.url("/body?n=1001")));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(),
            (HostError{ErrorCause::too_large, server.url("/body?n=1001") + " sent more than the 1000 bytes allowed."}));
}

TEST(Fetch, RedirectsAreFollowedWithinTheRulesUpToSixRequests) {
  LoopbackServer server;
  struct Case {
    std::string label;
    FetchRequest request;
    // An empty text without a failure means that the redirect itself is expected back, with its
    // status and no body.
    std::string body;  // of the answer; empty for a failure
    int requests;
    std::optional<HostError> failure;
  };
  // Four requests in all: hops 3, 2, 1 and 0.
  auto post = request("POST", server.url("/hop/3"));
  post.headers = {{"X-Kept", "yes"}};
  post.body = "sent again";
  auto no_rules = request("GET", server.url("/hop/1"));
  // No rules at all, as opposed to an empty list of rules; this is the setting in which redirects
  // are handed back.
  no_rules.hosts.reset();
  // The limit counts requests, the first one included. /hop/5 uses all six (5, 4, 3, 2, 1, 0) and
  // succeeds; /hop/6 has spent six at hop 1, so the failure names /hop/0, the address that would
  // have been the seventh.
  const Case cases[] = {
      {"five redirects", request("GET", server.url("/hop/5")), "GET  ", 6, {}},
      {"a POST is resent as a POST with its headers and body", post, "POST yes sent again", 4, {}},
      {"six redirects", request("GET", server.url("/hop/6")), "", 6,
       HostError{ErrorCause::refused, server.url("/hop/0") + " kept redirecting."}},
      {"a redirect outside the rules is handed back", request("GET", server.url("/away")), "", 1, {}},
      {"without rules no redirect is followed", no_rules, "", 1, {}},
      {"a redirect the rules allow to another scheme is asked and refused", request("GET", server.url("/ftp")), "", 1,
       HostError{ErrorCause::failed, "ftp://127.0.0.1:" + std::to_string(server.port) +
                                         "/file could not be reached: Protocol \"ftp\" not supported or disabled in "
                                         "libcurl"}},
  };
  for (const auto& c : cases) {
    // One server serves all the cases, so the count starts again for each.
    server.requests = 0;
    const auto answer = fetch_url(c.request);
    EXPECT_EQ(server.requests.load(), c.requests) << c.label;
    if (c.failure) {
      EXPECT_EQ(answer, std::unexpected(*c.failure)) << c.label;
      continue;
    }
    ASSERT_TRUE(answer) << c.label << ": " << answer.error().says;
    if (c.body.empty()) {
      EXPECT_GE(answer->status, 300) << c.label;
      EXPECT_EQ(answer->body, "") << c.label << ": the body of a redirect handed back is not read";
    } else {
      EXPECT_EQ(answer->status, 200) << c.label;
      EXPECT_EQ(answer->body, c.body) << c.label;
    }
  }
}

TEST(Fetch, HeadersGoOutInOrderAndComeBackLowerCasedWithUnprintableValuesEmpty) {
  LoopbackServer server;
  auto post = request("POST", server.url("/echo"));
  // The tab in front is blank space around the value and not part of it, so the server sees
  // "tabbed"; a tab is also the one control character these tests expect to be accepted.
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
  // Sent as it stands, the line break would end this header and start a second one, X-Injected.
  line_feed.headers = {{"X-Evil", "a\r\nX-Injected: 1"}};
  auto bad_name = request("GET", server.url("/word"));
  bad_name.headers = {{"X Evil", "a"}};
  auto host = request("GET", server.url("/host"));
  // The odd capitals show that the name is compared without regard to case.
  host.headers = {{"hoST", "elsewhere.example"}};
  const Case cases[] = {
      {"a header with a line feed",
       line_feed,
       {ErrorCause::failed,
        server.url("/word") + " could not be reached: the value of the header `X-Evil` holds a control character"}},
      {"a header name with a blank",
       bad_name,
       {ErrorCause::failed, server.url("/word") + " could not be reached: `X Evil` is not a header name"}},
      {"a Host header",
       host,
       {ErrorCause::failed,
        server.url("/host") + " could not be reached: the Host header is the address's own and is not sent"}},
      {"a method with a blank",
       request("GE T", server.url("/word")),
       {ErrorCause::refused, "GE T is not a way to ask for something."}},
  };
  for (const auto& c : cases) {
    const auto answer = fetch_url(c.request);
    ASSERT_FALSE(answer) << c.label;
    EXPECT_EQ(answer.error(), c.refusal) << c.label;
  }
  // Checked once after the loop, so a request sent by any of the cases would show here.
  EXPECT_EQ(server.requests.load(), 0) << "the server saw nothing";
}

TEST(Fetch, AHeadThatComesTooLateTimesOut) {
  LoopbackServer server;
  auto slow = request("GET", server.url("/slow"));
  // Far below the two seconds the route sleeps, so the limit runs out before any head arrives.
  slow.time_limit = 300ms;
  const auto answer = fetch_url(slow);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), (HostError{ErrorCause::timed_out, server.url("/slow") + " did not answer in time."}));
}

TEST(Fetch, ANameIsLookedUpAndTheConnectionMadeOnlyToAddressesTheRulesAllow) {
  LoopbackServer server;
  const std::string port = std::to_string(server.port);
  // Stands in for the system's resolver, so no real lookup takes place and the names lead exactly
  // where the cases need.
  const FetchOptions options{
      .resolve = [](const std::string& host) -> std::expected<std::vector<std::string>, std::string> {
        if (host == "api.test") return std::vector<std::string>{"127.0.0.1"};
        if (host == "two.test") return std::vector<std::string>{"::1", "127.0.0.1"};
        return std::unexpected("could not resolve " + host);
      }};
  struct Case {
    std::string url;
    std::vector<std::string> rules;
    std::string answer;  // the body, or the failure's words
  };
  const std::string local = " leads to this computer or a private network, which the grant does not name";
  const Case cases[] = {
      {"http://api.test:" + port + "/host", {"api.test"}, "could not be reached: api.test" + local},
      {"http://api.test:" + port + "/host", {"*.test"}, "could not be reached: api.test" + local},
      {"http://api.test:" + port + "/host", {"api.test", "127.0.0.1:1"}, "api.test:" + port},
      {"http://two.test:" + port + "/host", {"two.test", "127.0.0.1"}, "two.test:" + port},
      {"http://none.test:" + port + "/host", {"none.test"}, "could not be reached: could not resolve none.test"},
      {"http://127.0.0.1:" + port + "/host", {"127.0.0.1"}, "127.0.0.1:" + port},
  };
  for (const auto& c : cases) {
    auto asked = request("GET", c.url);
    asked.hosts = c.rules;
    const auto answer = fetch_url(asked, options);
    // Failures begin with the address, which holds no blank, so cutting after the first blank
    // leaves the words to compare.
    EXPECT_EQ(answer ? answer->body : answer.error().says.substr(answer.error().says.find(' ') + 1), c.answer) << c.url;
  }
}

TEST(Fetch, HttpsIsCheckedAgainstTheAuthoritiesTrusted) {
  morvik::testing::TestHttpsServer server;
  server.server().Get("/hello",
                      [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
  server.start();
  const auto trusted = fetch_url(request("GET", server.address("/hello")), {.ca_file = server.ca_file()});
  ASSERT_TRUE(trusted) << trusted.error().says;
  EXPECT_EQ(trusted->body, "hello");
  // Without the authority file the system's authorities decide, and they do not know the one made
  // for this test.
  const auto untrusted = fetch_url(request("GET", server.address("/hello")));
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().cause, ErrorCause::failed);
  // Only the start is compared, since the rest is the TLS library's own wording.
  EXPECT_TRUE(untrusted.error().says.starts_with(server.address("/hello") + " could not be reached: "))
      << untrusted.error().says;
}

}  // namespace
}  // namespace morvik::extensions
