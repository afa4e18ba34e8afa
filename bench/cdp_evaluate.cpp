// One Runtime.evaluate round trip to a real headless Chromium page through the DevTools client
// (the command written, sent on the link's own thread, the reply read and matched to its caller),
// beside a minimal WebSocket client on the same page doing the same call in the same run: it
// writes the same command text and reads messages until its reply's id comes back (target: at most
// 1.3 times the baseline). Both are skipped where Debian's chromium is not installed.

#include <benchmark/benchmark.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <memory>
#include <optional>
#include <string>

#include "ide/cdp/cdp_connection.hpp"
#include "ide/cdp/debug_port.hpp"
#include "ide/cdp/headless_chromium_test_support.hpp"

namespace {

using namespace morvik::ide::cdp;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;

const Json& evaluate_params() {
  static const Json params = {{"expression", "6 * 7"}, {"returnByValue", true}};
  return params;
}

// One browser with one blank page for the whole run, or the reason there is none.
struct Browser {
  std::optional<testing::HeadlessChromium> chromium;
  std::string page_address;
  std::string problem;

  Browser() {
    if (!testing::HeadlessChromium::available()) {
      problem = "Debian's chromium is not installed";
      return;
    }
    chromium.emplace();
    if (!chromium->port()) {
      problem = "chromium did not open its debugging port";
      return;
    }
    const auto opened = debug_port_request(*chromium->port(), "PUT", "/json/new?about:blank");
    if (!opened) {
      problem = opened.error();
      return;
    }
    page_address = Json::parse(*opened).value("webSocketDebuggerUrl", "");
    if (page_address.empty()) problem = "chromium opened no page";
  }
};

Browser& browser() {
  static Browser* made = new Browser();
  return *made;
}

void BM_Evaluate_ThroughTheClient(benchmark::State& state) {
  auto& b = browser();
  if (!b.problem.empty()) return state.SkipWithError(b.problem.c_str());
  auto page = CdpConnection::connect(b.page_address);
  if (!page) return state.SkipWithError(page.error().c_str());
  for (auto _ : state) {
    auto answer = (*page)->call("Runtime.evaluate", evaluate_params());
    if (!answer) return state.SkipWithError(answer.error().c_str());
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_Evaluate_ThroughTheClient)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// The "ws://host:port/path" of a page split for the handshake.
struct Split {
  std::string host, port, target;
};
Split split(const std::string& address) {
  const std::string rest = address.substr(std::string("ws://").size());
  const auto slash = rest.find('/');
  const std::string authority = rest.substr(0, slash);
  const auto colon = authority.rfind(':');
  return {authority.substr(0, colon), authority.substr(colon + 1), rest.substr(slash)};
}

void BM_Baseline_RawWebSocket(benchmark::State& state) {
  auto& b = browser();
  if (!b.problem.empty()) return state.SkipWithError(b.problem.c_str());
  const Split to = split(b.page_address);
  asio::io_context io;
  websocket::stream<asio::ip::tcp::socket> ws(io);
  beast::error_code ec;
  asio::ip::tcp::resolver resolver(io);
  asio::connect(ws.next_layer(), resolver.resolve(to.host, to.port, ec), ec);
  if (!ec) ws.handshake(to.host + ":" + to.port, to.target, ec);
  if (ec) return state.SkipWithError(ec.message().c_str());
  ws.text(true);
  beast::flat_buffer buffer;
  std::uint64_t id = 0;
  for (auto _ : state) {
    ++id;
    ws.write(asio::buffer(cdp_command_text(id, "Runtime.evaluate", evaluate_params())), ec);
    const std::string wanted = "\"id\":" + std::to_string(id) + ",";
    std::string reply;
    while (!ec && reply.find(wanted) == std::string::npos) {
      buffer.clear();
      ws.read(buffer, ec);
      reply = beast::buffers_to_string(buffer.data());
    }
    if (ec) return state.SkipWithError(ec.message().c_str());
    benchmark::DoNotOptimize(reply);
  }
  ws.close(websocket::close_code::normal, ec);
}
BENCHMARK(BM_Baseline_RawWebSocket)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace

BENCHMARK_MAIN();
