/*
 * Tests the capture without a real browser: the JSON forms of a change and a place directly, and
 * capture_page against small servers run on loopback ports. OpeningAnswer answers just the request
 * that opens a page, which is enough where opening fails. ScriptedBrowser also speaks the page's
 * WebSocket, and the failure cases swap one reply of well_behaved for a bad one. Both servers let
 * the system choose the port and join their threads on destruction, so a capture has to be
 * finished before its server goes away.
 */
#include "ide/look/page_capture.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <thread>

namespace morvik::ide {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;

TEST(PageCapture, WritesTheChangeForThePageCompactlyWithItsKindFirst) {
  EXPECT_EQ(change_json_text(PageTokenChange{"--accent", "#fff"}),
            R"({"kind":"token","var":"--accent","before":"#fff"})");
  // The quotes inside the selector must come out escaped, because change_regions pastes this text
  // into a script as source.
  EXPECT_EQ(change_json_text(DeclarationChange{".a \"b\"", "color", "red"}),
            R"({"kind":"declaration","selector":".a \"b\"","property":"color","before":"red"})");
}

TEST(PageCapture, ReadsAPlaceAsAnObjectOrAListOfFourNumbers) {
  struct Case {
    std::string_view json;
    std::optional<Rect> rect;
  };
  // The extra key shows that unknown members are passed over, and 2.5 that fractions survive. The
  // refused ones are a short list, text in place of a number, a missing key, a null and a bare
  // string.
  for (const auto& c : std::initializer_list<Case>{
           {R"({"x":1,"y":2.5,"width":3,"height":4,"other":"kept out"})", Rect{1, 2.5, 3, 4}},
           {R"([1, 2, 3, 4])", Rect{1, 2, 3, 4}},
           {R"([1, 2, 3])", std::nullopt},
           {R"([1, 2, 3, "4"])", std::nullopt},
           {R"({"x":1,"y":2,"width":3})", std::nullopt},
           {R"({"x":1,"y":2,"width":3,"height":null})", std::nullopt},
           {R"("box")", std::nullopt},
       })
    EXPECT_EQ(read_rect(cdp::Json::parse(c.json)), c.rect) << c.json;
}

// A debugging port that answers one request with the body the test wrote. (A PUT without a body
// is what the browser takes; an HTTP library's server waits for a body instead.)
class OpeningAnswer {
 public:
  // Binding and listening happen before the thread starts, so a client may connect as soon as the
  // constructor returns; the connection waits in the backlog until it is accepted.
  explicit OpeningAnswer(std::string body) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, which asks the system for a free one; getsockname then reads back the
    // number it chose, in network byte order.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(::listen(listener_, 4), 0);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, body] {
      const int peer = ::accept(listener_, nullptr, nullptr);
      if (peer < 0) return;
      std::string request;
      char piece[4096];
      // The request may arrive in pieces, so the search for the blank line that ends its head runs
      // over all the text gathered so far.
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::read(peer, piece, sizeof piece);
        if (n <= 0) break;
        request.append(piece, static_cast<std::size_t>(n));
      }
      const std::string answer =
          "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
      (void)::write(peer, answer.data(), answer.size());
      ::close(peer);
    });
  }
  ~OpeningAnswer() {
    // The thread ends after its one connection, so a test has to connect once or this join would
    // wait for good. The listener is closed after the join because the thread accepts on it.
    thread_.join();
    ::close(listener_);
  }
  std::uint16_t port() const { return port_; }

 private:
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

TEST(PageCapture, RefusesABrowserThatOpensNoPage) {
  struct Case {
    std::string body;
    std::string_view said;
  };
  // In the second body the id is a number, and the third is not an object, so member finds nothing
  // in it; both end in the same sentence. None gets as far as the WebSocket, so one answered
  // request is enough.
  for (const auto& c : std::initializer_list<Case>{
           {"not json", "the checking browser's answer was unreadable: expected ident at line 1 column 2"},
           {R"({"id": 7})", "the checking browser opened no page"},
           {R"([])", "the checking browser opened no page"},
       }) {
    OpeningAnswer browser(c.body);
    auto capture = capture_page(browser.port(), "http://127.0.0.1:1/", {"phone", 390, 844}, std::nullopt);
    ASSERT_FALSE(capture) << c.body;
    EXPECT_TRUE(capture.error().starts_with(c.said)) << c.body << " gave " << capture.error();
  }
}

// A checking browser played by the test on one port, as the browser serves it: the debugging
// port's HTTP requests (a new page is "T1"; closing it is noted) and the page's WebSocket, where
// every command is answered by the test's script with its reply message's members ("result" or
// "error").
class ScriptedBrowser {
 public:
  using Script = std::function<cdp::Json(const std::string& method, const cdp::Json& params)>;

  // The acceptor is bound in the initializer list, so port() is valid before the accepting thread
  // runs.
  explicit ScriptedBrowser(Script script)
      : script_(std::move(script)), acceptor_(io_, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0)) {
    thread_ = std::thread([this] {
      while (!stopping_) {
        boost::system::error_code ec;
        tcp::socket socket = acceptor_.accept(ec);
        // The destructor's waking connection arrives here like any other, so the flag is read
        // again after the accept to keep it from being served.
        if (ec || stopping_) return;
        // Each connection on its own thread: the page's WebSocket stays open while the port is asked
        // to close it.
        serving_.emplace_back([this, socket = std::move(socket)]() mutable { serve(std::move(socket)); });
      }
    });
  }
  ~ScriptedBrowser() {
    // The flag goes up before the waking connection, so the accept it releases finds it set. Only
    // the accepting thread adds to serving_, so once that thread is joined the list can be walked
    // without a lock. A WebSocket's thread ends when its client hangs up.
    stopping_ = true;
    boost::system::error_code ec;
    tcp::socket wake(io_);
    wake.connect(acceptor_.local_endpoint(), ec);
    thread_.join();
    for (std::thread& serving : serving_) serving.join();
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  bool closed_page() {
    std::lock_guard lock(mutex_);
    return closed_;
  }

 private:
  // Handles one connection: after its first HTTP request it either becomes the page's WebSocket
  // and loops until a read or write fails, or gets one answer and ends.
  void serve(tcp::socket socket) {
    boost::system::error_code ec;
    boost::beast::flat_buffer buffer;
    http::request<http::string_body> request;
    http::read(socket, buffer, request, ec);
    if (ec) return;
    if (websocket::is_upgrade(request)) {
      websocket::stream<tcp::socket> ws(std::move(socket));
      // The upgrade request has already been read from the socket, so it is handed over here
      // instead of being waited for again.
      ws.accept(request, ec);
      for (boost::beast::flat_buffer message; !ec; message.clear()) {
        ws.read(message, ec);
        if (ec) return;
        const cdp::Json call = cdp::Json::parse(boost::beast::buffers_to_string(message.data()));
        // The script supplies just "result" or "error"; the command's id is copied into the reply
        // so that the client can match the two. A command without params reaches the script with
        // an empty object.
        cdp::Json reply = script_(call["method"].get<std::string>(), call.value("params", cdp::Json::object()));
        reply["id"] = call["id"];
        ws.text(true);
        ws.write(asio::buffer(reply.dump()), ec);
      }
      return;
    }
    const std::string target(request.target());
    // Noted before the answer is written, so a client that has read the answer finds closed_page()
    // true.
    if (target.starts_with("/json/close/")) {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    http::response<http::string_body> answer{http::status::ok, request.version()};
    answer.body() = target.starts_with("/json/new") ? R"({"id":"T1"})" : "{}";
    answer.prepare_payload();
    answer.keep_alive(false);
    http::write(socket, answer, ec);
  }

  // io_ comes before acceptor_, which is built on it; members are constructed in this order and
  // destroyed in reverse.
  Script script_;
  boost::asio::io_context io_;
  tcp::acceptor acceptor_;
  std::thread thread_;
  std::vector<std::thread> serving_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  bool closed_ = false;
};

// What a page that loads, draws a tiny picture and finds no places answers; `change` alters it.
cdp::Json well_behaved(const std::string& method, const cdp::Json& params) {
  // An empty result is success for commands such as Page.enable, and for Page.navigate the lack of
  // errorText means that the address opened.
  if (method != "Runtime.evaluate" && method != "Page.captureScreenshot") return {{"result", cdp::Json::object()}};
  if (method == "Page.captureScreenshot") return {{"result", {{"data", "iVBORw0="}}}};
  const std::string expression = params.value("expression", "");
  // The outer "result" belongs to the reply and the inner one to Runtime.evaluate, which wraps the
  // value once more.
  if (expression == "document.readyState") return {{"result", {{"result", {{"value", "complete"}}}}}};
  if (expression.starts_with("Math.ceil")) return {{"result", {{"result", {{"value", 900}}}}}};
  // Serves the freezing step, whose value is not looked at, and the region script, where an answer
  // that is not a list means no places are known.
  return {{"result", {{"result", {{"value", true}}}}}};
}

TEST(PageCapture, EveryWayTheBrowserFailsIsOneSentenceAndThePageIsClosedAfter) {
  using Json = cdp::Json;
  const std::string address = "http://127.0.0.1:1/pricing";
  struct Case {
    std::string method;  // answered otherwise than a well-behaved page does
    std::string what;    // part of the expression, for Runtime.evaluate
    Json reply;
    std::string said;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"Emulation.setDeviceMetricsOverride",
            "",
            {{"error", {{"message", "No target with given id found"}}}},
            "No target with given id found"},
           {"Page.navigate",
            "",
            {{"result", {{"errorText", "net::ERR_CONNECTION_REFUSED"}}}},
            address + " could not be opened: net::ERR_CONNECTION_REFUSED"},
           {"Runtime.evaluate",
            "fonts.ready",
            {{"result", {{"exceptionDetails", {{"exception", {{"description", "TypeError: no head"}}}}}}}},
            "TypeError: no head"},
           {"Page.captureScreenshot", "", {{"result", Json::object()}}, "the checking browser returned no picture"},
           {"Page.captureScreenshot",
            "",
            {{"result", {{"data", "abc"}}}},
            "the picture's Base64 text is 3 characters long, which is not a multiple of four"},
           // A rejection without a description is told in the look's own words, not the details' text.
           {"Runtime.evaluate",
            "change",
            {{"result", {{"exceptionDetails", {{"text", "Uncaught (in promise)"}}}}}},
            "the page refused it"},
       }) {
    ScriptedBrowser browser([&](const std::string& method, const Json& params) {
      // An empty `what` is found in any text, so those cases match on the method alone. The others
      // must pick one evaluation out of several: "fonts.ready" occurs just in the freezing step
      // and "change" just in the region script.
      if (method == c.method && params.value("expression", "").find(c.what) != std::string::npos) return c.reply;
      return well_behaved(method, params);
    });
    // Without a change the region script is never run, so the case that breaks it has to pass one.
    const std::optional<Change> change =
        c.what == "change" ? std::optional<Change>(PageTokenChange{"--a", "red"}) : std::nullopt;
    auto capture = capture_page(browser.port(), address, {"phone", 390, 844}, change);
    ASSERT_FALSE(capture) << c.said;
    EXPECT_EQ(capture.error(), c.said);
    // The failures all happen after the page was connected to, so each must still lead to the
    // closing request.
    EXPECT_TRUE(browser.closed_page()) << c.said;
  }
  // The same browser with no reply altered must succeed, which shows that the failures above come
  // from the swapped replies.
  ScriptedBrowser fine(well_behaved);
  auto capture = capture_page(fine.port(), address, {"phone", 390, 844}, std::nullopt);
  ASSERT_TRUE(capture) << capture.error();
  // Eight Base64 characters with one padding sign give five bytes. They need not form a whole PNG,
  // because capture_page passes the bytes on without decoding the picture.
  EXPECT_EQ(capture->png, "\x89PNG\r");
  EXPECT_TRUE(fine.closed_page());
}

}  // namespace
}  // namespace morvik::ide
