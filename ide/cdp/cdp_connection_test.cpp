/*
 * Drives the DevTools connection from both ends: message parsing alone, a WebSocket link against a
 * scripted local peer, a host object in place of a socket, the debugging port's HTTP exchange, and
 * a real Chromium where one is installed. A call blocks until its outcome, so the socket tests
 * start it on another thread, read the command at the peer, send the answer and then collect the
 * future. Reading the command first is what fixes the order: ids count from 1 on each connection,
 * and the scripted replies name them literally.
 */
#include "ide/cdp/cdp_connection.hpp"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <future>
#include <thread>

#include "ide/cdp/debug_port.hpp"
#include "ide/cdp/headless_chromium_test_support.hpp"
#include "ide/cdp/page_ops.hpp"

namespace morvik::ide::cdp {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;

// A browser page played by the test: it takes one WebSocket connection and says exactly what the
// test tells it to, when it is told.
class ScriptedPeer {
 public:
  // Port 0 lets the system pick a free port. The acceptor listens once constructed, so a client
  // may connect before the thread reaches accept(). Accepting needs its own thread because
  // CdpConnection::connect() blocks in the handshake on the test's thread, and would wait forever
  // for a peer that answers only after it returns.
  ScriptedPeer() : acceptor_(io_, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0)) {
    accepted_ = std::async(std::launch::async, [this] {
      ws_.emplace(acceptor_.accept());
      ws_->accept();
    });
  }
  std::string address() const {
    return "ws://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/devtools/page/T1";
  }
  // get() leaves the future invalid, so the first caller waits and later calls pass straight
  // through. It also rethrows what a failed accept threw, and makes ws_, filled on the other
  // thread, visible here.
  void wait_accepted() {
    if (accepted_.valid()) accepted_.get();
  }
  // Blocks for one whole message. Control frames that arrive before it are handled inside the same
  // read, which is where the pong callback runs.
  Json read() {
    wait_accepted();
    boost::beast::flat_buffer buffer;
    ws_->read(buffer);
    return Json::parse(boost::beast::buffers_to_string(buffer.data()));
  }
  // With `binary` set, the message has a type that the link's got_text() check passes over,
  // whatever its content says.
  void send(const std::string& text, bool binary = false) {
    wait_accepted();
    ws_->binary(binary);
    ws_->text(!binary);
    ws_->write(asio::buffer(text));
  }
  // Runs the closing handshake, so it returns after the link has answered the close frame, or
  // throws.
  void close() {
    wait_accepted();
    ws_->close(websocket::close_code::normal);
  }
  // Pings, and counts the pongs that later reads meet.
  void ping() {
    wait_accepted();
    ws_->control_callback([this](websocket::frame_type kind, boost::beast::string_view) {
      if (kind == websocket::frame_type::pong) ++pongs;
    });
    ws_->ping({});
  }
  // A plain int is enough: the callback that raises it runs inside read(), on the thread that
  // later compares it.
  int pongs = 0;

 private:
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::optional<websocket::stream<tcp::socket>> ws_;
  // Declared last so that it is destroyed first: the destructor of a std::async future waits for
  // its thread, which still uses the acceptor and ws_.
  std::future<void> accepted_;
};

// The lambda holds its own shared_ptr, so the connection outlives the call even if the test lets
// go of its own.
std::future<CdpOutcome> call_later(const std::shared_ptr<CdpConnection>& page, std::string method) {
  return std::async(std::launch::async, [page, method] { return page->call(method, Json::object()); });
}

TEST(CdpMessages, RepliesAndEventsAreToldApartAsTheBrowserSendsThem) {
  struct Case {
    std::string_view text;
    std::optional<std::uint64_t> reply;
    std::optional<std::string> outcome;  // the result's JSON, or "!" and the error
    std::optional<std::string> event;    // method and params JSON
  };
  // Only an unsigned number counts as a reply id: "8" and -1 leave the message to be read as an
  // event, and "8" without a method gives neither. An error wins over a result beside it, and one
  // whose message is missing or not a string gets the fixed text. An absent result or params
  // becomes {}.
  const std::initializer_list<Case> cases = {
      {R"({"id":3,"result":{"a":1}})", 3, R"({"a":1})", {}},
      {R"({"id":4})", 4, "{}", {}},
      {R"({"id":5,"error":{"code":-32601,"message":"no such method"}})", 5, "!no such method", {}},
      {R"({"id":6,"error":{"code":1}})", 6, "!the browser refused it", {}},
      {R"({"id":7,"error":{"message":12},"result":{}})", 7, "!the browser refused it", {}},
      {R"({"method":"Page.loadEventFired"})", {}, {}, "Page.loadEventFired {}"},
      {R"({"id":"8","method":"Runtime.x","params":[1]})", {}, {}, "Runtime.x [1]"},
      {R"({"id":-1,"method":"Runtime.y","params":{}})", {}, {}, "Runtime.y {}"},
      {R"({"id":"8"})", {}, {}, {}},
      {"not json", {}, {}, {}},
  };
  for (const Case& c : cases) {
    const CdpIncoming in = read_cdp_message(c.text);
    // ASSERT ends the test on a mismatch, so the dereferences below run only when both sides hold
    // a reply.
    ASSERT_EQ(in.reply.has_value(), c.reply.has_value()) << c.text;
    if (c.reply) {
      EXPECT_EQ(in.reply->id, *c.reply);
      EXPECT_EQ(in.reply->outcome ? in.reply->outcome->dump() : "!" + in.reply->outcome.error(), *c.outcome) << c.text;
    }
    ASSERT_EQ(in.event.has_value(), c.event.has_value()) << c.text;
    if (c.event) {
      EXPECT_EQ(in.event->method + " " + in.event->params.dump(), *c.event);
    }
  }
  EXPECT_EQ(cdp_command_text(1, "Runtime.evaluate", Json{{"expression", "1"}}),
            R"({"id":1,"method":"Runtime.evaluate","params":{"expression":"1"}})");
}

TEST(CdpSocket, RepliesFindTheirCallsInAnyOrderAndEventsReachOnlyLaterSubscribers) {
  ScriptedPeer peer;
  auto page = CdpConnection::connect(peer.address());
  ASSERT_TRUE(page) << page.error();
  peer.send(R"({"method":"Early.event","params":{}})");

  auto first = call_later(*page, "First.call");
  // Reading the first command before the second call starts ties id 1 to First.call and id 2 to
  // Second.call.
  EXPECT_EQ(peer.read()["id"], 1);
  auto second = call_later(*page, "Second.call");
  const Json sent = peer.read();
  EXPECT_EQ(sent.dump(), R"({"id":2,"method":"Second.call","params":{}})");

  auto events = (*page)->subscribe();
  peer.send("not json at all");
  // Carries the id of a call still waiting. Were binary messages delivered, First.call would end
  // with "binary" instead of {"n":1}.
  peer.send(R"({"id":1,"result":"binary"})", true);
  peer.send(R"({"method":"Runtime.consoleAPICalled"})");
  peer.send(R"({"id":2,"result":{"n":2}})");
  peer.send(R"({"id":1,"result":{"n":1}})");
  // The replies went out in reverse order, so matching by arrival would swap the two results. One
  // reader handles messages in turn, so the event sent before them is already in the channel here.
  EXPECT_EQ(second.get()->dump(), R"({"n":2})");
  EXPECT_EQ(first.get()->dump(), R"({"n":1})");

  const auto event = events.recv_for(5s);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->method, "Runtime.consoleAPICalled");
  EXPECT_EQ(event->params, Json::object());
  // Nothing else may be queued: neither the event sent before subscribe() nor the unreadable text.
  EXPECT_EQ(events.try_recv().error().kind, sync::BroadcastStop::Kind::empty);
}

TEST(CdpSocket, CommandsOfEveryLengthFromManyThreadsArriveWholeBesideTheLinksOwnPong) {
  ScriptedPeer peer;
  auto page = CdpConnection::connect(peer.address());
  ASSERT_TRUE(page) << page.error();
  // The pong answers the ping before the first reply is read, so ahead of every later command.
  peer.ping();
  auto first = call_later(*page, "First.call");
  peer.read();
  peer.send(R"({"id":1,"result":{}})");
  ASSERT_TRUE(first.get());
  // Lengths on each side of the frame header's 7-bit, 16-bit and 64-bit sizes.
  const std::vector<std::size_t> lengths = {0, 90, 125, 126, 65'000, 65'600, 300'000};
  std::vector<std::future<CdpOutcome>> calls;
  // The command around the text adds 52 bytes while ids have one digit. Length 0 thus gives a
  // 52-byte payload with a 7-bit size, 65,000 gives 65,052, which still fits 16 bits, and 65,600
  // gives 65,652, which needs the 64-bit form.
  for (const std::size_t length : lengths) {
    calls.push_back(std::async(std::launch::async, [page = *page, length] {
      return page->call("Echo.length", Json{{"text", std::string(length, 'x')}});
    }));
  }
  // The calls race, so commands arrive in any order. Each is checked for a known length and an
  // intact text, then answered under its own id.
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    const Json command = peer.read();
    ASSERT_EQ(command["method"], "Echo.length");
    const std::size_t length = command["params"]["text"].get<std::string>().size();
    EXPECT_TRUE(std::ranges::find(lengths, length) != lengths.end()) << length;
    EXPECT_EQ(command["params"]["text"], std::string(length, 'x'));
    peer.send(Json{{"id", command["id"]}, {"result", {{"length", length}}}}.dump());
  }
  // Futures are in the order of `lengths`, not of arrival, so a reply given to the wrong call
  // shows up as a wrong length.
  for (std::size_t i = 0; i < lengths.size(); ++i) EXPECT_EQ(calls[i].get()->at("length"), lengths[i]);
  EXPECT_EQ(peer.pongs, 1);
}

TEST(CdpSocket, ACallThatTimesOutDropsItsLateReplyAndTheConnectionGoesOn) {
  ScriptedPeer peer;
  auto page = CdpConnection::connect(peer.address(), {.reply_wait = 300ms});
  ASSERT_TRUE(page) << page.error();
  auto slow = call_later(*page, "Page.slow");
  // The command is taken but left unanswered, so the call ends by its 300 ms wait and not by a
  // failed send.
  peer.read();
  EXPECT_EQ(slow.get().error(), "the browser did not answer Page.slow");
  peer.send(R"({"id":1,"result":{"late":true}})");

  auto next = call_later(*page, "Page.next");
  // The next call gets a fresh id, so the late reply to id 1 cannot be taken for its answer.
  EXPECT_EQ(peer.read()["id"], 2);
  peer.send(R"({"id":2,"result":{"next":true}})");
  EXPECT_EQ(next.get()->dump(), R"({"next":true})");
}

TEST(CdpSocket, TheBrowserClosingFailsEveryWaitingCallAndLaterCallsAtOnce) {
  ScriptedPeer peer;
  auto page = CdpConnection::connect(peer.address());
  ASSERT_TRUE(page) << page.error();
  auto events = (*page)->subscribe();
  std::vector<std::future<CdpOutcome>> waiting;
  for (int i = 0; i < 3; ++i) {
    waiting.push_back(call_later(*page, "Page.wait"));
    // Reading each command before the close makes sure that all three calls are waiting when the
    // connection ends.
    peer.read();
  }
  peer.close();
  for (auto& call : waiting) EXPECT_EQ(call.get().error(), "the browser closed the connection");
  // The link's stop() shuts the socket down before it fails the waiting calls. Once those have
  // returned, a new command can no longer be written, hence the different message and no wait for
  // a reply.
  EXPECT_EQ((*page)->call("Page.after", Json::object()).error(), "the browser connection is closed");
  // The arrow on the expected reaches the shared_ptr, so this lets go of the connection. The link
  // drops its own sender in stop(); the channel is expected to read as closed after both.
  page->reset();
  EXPECT_EQ(events.recv_for(5s).error().kind, sync::BroadcastStop::Kind::closed);
}

TEST(CdpSocket, AMessageOverTheLimitEndsTheReader) {
  ScriptedPeer peer;
  auto page = CdpConnection::connect(peer.address(), {.message_limit = 4096});
  ASSERT_TRUE(page) << page.error();
  auto call = call_later(*page, "Page.captureScreenshot");
  peer.read();
  // The 8192 characters alone exceed the 4096 limit, so the read fails. The link treats any read
  // error as its end, which is why the call hears the same text as after a close.
  peer.send(R"({"id":1,"result":{"data":")" + std::string(8192, 'A') + "\"}}");
  EXPECT_EQ(call.get().error(), "the browser closed the connection");
}

TEST(CdpSocket, ASubscriberThatFallsBehindIsToldHowManyItMissed) {
  ScriptedPeer peer;
  auto page = CdpConnection::connect(peer.address());
  ASSERT_TRUE(page) << page.error();
  auto events = (*page)->subscribe();
  for (int i = 0; i < 600; ++i)
    peer.send(R"({"method":"Runtime.consoleAPICalled","params":{"n":)" + std::to_string(i) + "}}");
  // A reply after the burst tells the test that the reader has handled all of it.
  auto call = call_later(*page, "Runtime.marker");
  peer.read();
  peer.send(R"({"id":1,"result":{}})");
  ASSERT_TRUE(call.get());
  // Nothing was received during the burst, so the channel kept only the newest events. With
  // capacity c, numbers 0 to 599 - c are gone: the first receive reports 600 - c missed, and the
  // next one goes on at the oldest event kept, whose n is 600 - c.
  const auto lag = events.recv_for(5s);
  ASSERT_FALSE(lag);
  EXPECT_EQ(lag.error().kind, sync::BroadcastStop::Kind::lagged);
  EXPECT_EQ(lag.error().missed, 600u - k_cdp_event_capacity);
  EXPECT_EQ(events.recv_for(5s)->params["n"], 600 - int(k_cdp_event_capacity));
}

TEST(CdpSocket, AnAddressNobodyListensOnIsNotReached) {
  tcp::endpoint unused;
  {
    asio::io_context io;
    tcp::acceptor probe(io, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
    // The port is noted while the probe holds it; the end of the scope closes the probe, leaving a
    // port with no listener.
    unused = probe.local_endpoint();
  }
  const auto page = CdpConnection::connect("ws://127.0.0.1:" + std::to_string(unused.port()) + "/devtools/page/x");
  ASSERT_FALSE(page);
  EXPECT_TRUE(page.error().starts_with("could not reach the browser: ")) << page.error();
}

// A host whose answer the test picks per method.
class ScriptedHost final : public CdpHost {
 public:
  void call(std::string method, std::string params, CdpDone done) override {
    seen.push_back(method + " " + params);
    if (method == "Ok.call") done.result(R"({"v":1})");
    if (method == "Refused.call") done.error("no such method");
    if (method == "Garbled.call") done.result("{not json");
    // Answers from another thread, possibly after call() has returned.
    if (method == "Later.call") std::thread([d = std::move(done)]() mutable { d.result("[2]"); }).detach();
    // Keeping `done` alive leaves the call truly unanswered, so it runs into its time limit.
    // Destroying it, as for an unknown method, ends the call at once with a different error.
    if (method == "Silent.call") kept.push_back(std::move(done));
    // Any other method drops `done` unanswered.
  }
  std::vector<std::string> seen;
  std::vector<CdpDone> kept;
};

TEST(CdpHostLink, EveryWayAHostAnswersBecomesTheCallsOutcome) {
  auto host = std::make_shared<ScriptedHost>();
  CdpEvents events(k_cdp_event_capacity);
  // The short wait is there for Silent.call, the one call here that uses it up.
  const auto page = CdpConnection::over_host(host, events, {.reply_wait = 200ms});
  EXPECT_EQ(page->call("Ok.call", Json{{"a", 1}})->dump(), R"({"v":1})");
  EXPECT_EQ(host->seen.front(), R"(Ok.call {"a":1})");
  EXPECT_EQ(page->call("Later.call", Json::object())->dump(), "[2]");
  EXPECT_EQ(page->call("Refused.call", Json::object()).error(), "no such method");
  EXPECT_TRUE(page->call("Garbled.call", Json::object())
                  .error()
                  .starts_with("the browser's answer to Garbled.call was unreadable: "));
  EXPECT_EQ(page->call("Dropped.call", Json::object()).error(), "the browser connection is closed");
  EXPECT_EQ(page->call("Silent.call", Json::object()).error(), "the browser did not answer Silent.call");

  auto rx = page->subscribe();
  // Sent through the test's own handle: the connection subscribes to the channel it was given,
  // with no socket in between.
  events.send(CdpEvent{"Runtime.bindingCalled", Json{{"name", "morvikPick"}}});
  EXPECT_EQ(rx.recv_for(1s)->method, "Runtime.bindingCalled");
}

TEST(DebugPortAnswer, TheBodyEndsAtTheFirstUsableContentLength) {
  struct Case {
    std::string_view received;
    // No value means that more bytes are needed; an empty string is a complete answer with an
    // empty body.
    std::optional<std::string_view> body;
  };
  // The first Content-Length line decides, even when its value is unusable: "+" followed by a line
  // with 2 yields all of "abcdef", while 2 followed by 4 yields "ab". Case, blanks around the name
  // and value, and a leading plus are accepted. Without a usable length, everything after the
  // blank line is the body.
  for (const Case& c : std::initializer_list<Case>{
           {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello, more", "hello"},
           {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhel", std::nullopt},
           {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", ""},
           {"HTTP/1.1 200 OK\r\n  CONTENT-length :  +3 \r\n\r\nabcdef", "abc"},
           {"HTTP/1.1 200 OK\r\nContent-Length: -3\r\n\r\nabcdef", "abcdef"},
           {"HTTP/1.1 200 OK\r\nContent-Length: 3x\r\n\r\nabcdef", "abcdef"},
           {"HTTP/1.1 200 OK\r\nContent-Length: +\r\nContent-Length: 2\r\n\r\nabcdef", "abcdef"},
           {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 4\r\n\r\nabcdef", "ab"},
           {"HTTP/1.1 200 OK\r\nContent-Length: 2", std::nullopt},
           {"HTTP/1.1 404 Not Found\r\n\r\nNo such target", "No such target"},
           // A character is whole only once all its bytes are in.
           {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\na\xC3", std::nullopt},
           {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\na\xC3\xA9", "a\xC3\xA9"},
       }) {
    EXPECT_EQ(cdp_answer_body(c.received), c.body) << c.received;
  }
}

// A debugging port played by the test: it answers the first request with the given pieces, one at
// a time, then closes, or keeps the socket open until the test lets go of `open`. The serving thread
// joins `servers`, which the test joins before its sockets' context ends.
std::uint16_t serve_once(tcp::acceptor& acceptor, std::vector<std::string> pieces, std::shared_future<void> open,
                         std::string* request, std::vector<std::thread>& servers) {
  // The acceptor and `request` are used by reference from the thread, so both must last until it
  // is joined. `request` is filled before the first piece goes out, so a caller that has its
  // answer can read it.
  servers.emplace_back([&acceptor, pieces = std::move(pieces), open, request] {
    tcp::socket socket = acceptor.accept();
    std::array<char, 4096> buffer;
    const std::size_t n = socket.read_some(asio::buffer(buffer));
    if (request) *request = std::string(buffer.data(), n);
    for (const auto& piece : pieces) {
      asio::write(socket, asio::buffer(piece));
      // The pause makes the pieces likely to arrive as separate reads, which the client has to
      // join.
      std::this_thread::sleep_for(5ms);
    }
    // An empty future means close at once, which the client sees as end of stream. The 60 s bound
    // keeps a join from hanging if the promise is never fulfilled.
    if (open.valid()) open.wait_for(60s);
  });
  return acceptor.local_endpoint().port();
}

TEST(DebugPortRequest, AnswersAtTheAnnouncedLengthAndSaysWhenThereIsNoWholeAnswer) {
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
  std::promise<void> done;
  const std::shared_future<void> open = done.get_future().share();
  std::string request;
  std::vector<std::thread> servers;
  // The browser keeps the socket open after it answers: the answer ends at its length, well before
  // the deadline.
  auto port =
      serve_once(acceptor, {"HTTP/1.1 200 OK\r\nContent-Le", "ngth: 4\r\n\r\n", "[", "{}]"}, open, &request, servers);
  // The pieces split a header name and the body; the four announced bytes are "[" and "{}]"
  // together.
  EXPECT_EQ(debug_port_request(port, "PUT", "/json/new?about:blank"), "[{}]");
  EXPECT_EQ(request, "PUT /json/new?about:blank HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                         "\r\nConnection: close\r\n\r\n");

  port = serve_once(acceptor, {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(60, 'x')}, {}, nullptr,
                    servers);
  // 60 of 100 announced bytes arrive before the close, so no whole body exists at end of stream.
  EXPECT_EQ(debug_port_request(port, "GET", "/json/list").error(), "the browser sent no answer");

  port = serve_once(acceptor, {}, open, nullptr, servers);
  EXPECT_EQ(debug_port_request(port, "GET", "/json/list", 300ms).error(),
            "the browser's debugging port did not answer");
  // Releases the two servers that hold their sockets open; without it the joins would wait out
  // their 60 s.
  done.set_value();
  for (std::thread& server : servers) server.join();

  // Closed only after the threads that use it have ended. The same port now refuses connections,
  // which is the failure checked next.
  acceptor.close();
  const auto refused = debug_port_request(port, "GET", "/json/list");
  EXPECT_TRUE(refused.error().starts_with("the browser's debugging port is not answering: ")) << refused.error();
}

TEST(RealChromium, APageIsOpenedEvaluatedNavigatedPicturedAndClosed) {
  if (!testing::HeadlessChromium::available()) GTEST_SKIP() << "Debian's chromium is not installed";
  testing::HeadlessChromium browser;
  ASSERT_TRUE(browser.port()) << "chromium did not open its debugging port";
  const auto opened = debug_port_request(*browser.port(), "PUT", "/json/new?about:blank");
  ASSERT_TRUE(opened) << opened.error();
  const Json target = Json::parse(*opened);
  auto page = CdpConnection::connect(target["webSocketDebuggerUrl"].get<std::string>());
  ASSERT_TRUE(page) << page.error();

  EXPECT_EQ(cdp_evaluate(**page, "6 * 7"), Json(42));
  // The promise's value is expected, not the promise, so the evaluation has to wait for it to
  // settle.
  EXPECT_EQ(cdp_evaluate(**page, "Promise.resolve('later')"), Json("later"));
  EXPECT_EQ(cdp_evaluate(**page, "undefined"), Json(nullptr));
  const auto thrown = cdp_evaluate(**page, "(() => { throw new Error('boom') })()");
  ASSERT_FALSE(thrown);
  EXPECT_TRUE(thrown.error().starts_with("Error: boom")) << thrown.error();

  ASSERT_TRUE(cdp_navigate(**page, "data:text/html,<title>T</title><p style='width:40px;height:30px'>hi</p>"));
  // Read straight after cdp_navigate returns, so that call must not come back before the new
  // document is in place.
  EXPECT_EQ(cdp_evaluate(**page, "document.title"), Json("T"));
  const auto picture = cdp_capture_screenshot(**page, Clip{0, 0, 20, 10});
  ASSERT_TRUE(picture) << picture.error();
  // None of the eight signature bytes is zero, so comparing with a plain literal covers them all.
  EXPECT_TRUE(picture->starts_with("\x89PNG\r\n\x1a\n"));
  EXPECT_EQ(cdp_evaluate(**page, "nonsense(").error().substr(0, 11), "SyntaxError");

  const auto closed = debug_port_request(*browser.port(), "GET", "/json/close/" + target["id"].get<std::string>());
  ASSERT_TRUE(closed) << closed.error();
  const auto after = cdp_evaluate(**page, "1");
  ASSERT_FALSE(after);
  // Either text is right, depending on timing: a call already waiting when the link stops hears
  // the first, one that can no longer send hears the second.
  EXPECT_TRUE(after.error() == "the browser closed the connection" ||
              after.error() == "the browser connection is closed")
      << after.error();
}

}  // namespace
}  // namespace morvik::ide::cdp
