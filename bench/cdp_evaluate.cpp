// One Runtime.evaluate round trip to a real headless Chromium page through the DevTools client
// (the command written, the reply read on the link's own thread and matched to its caller), beside
// a minimal WebSocket client on the same page doing the same call in the same run: it writes the
// same command text and reads messages until its reply's id comes back (target: at most 1.3 times
// the baseline). The browser's own time to answer drifts by more than the difference measured, so
// the paired run alternates the two calls and reports each one's mean and median and their ratios.
// All are skipped where Debian's chromium is not installed.

#include <benchmark/benchmark.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "bench/tools/quiet_run.hpp"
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

// The baseline: one synchronous WebSocket on the caller's own thread.
class RawClient {
 public:
  explicit RawClient(const std::string& address) : ws_(io_) {
    const Split to = split(address);
    asio::ip::tcp::resolver resolver(io_);
    asio::connect(ws_.next_layer(), resolver.resolve(to.host, to.port, ec_), ec_);
    if (!ec_) ws_.handshake(to.host + ":" + to.port, to.target, ec_);
    ws_.text(true);
  }
  ~RawClient() {
    beast::error_code ignored;
    ws_.close(websocket::close_code::normal, ignored);
  }
  const beast::error_code& error() const { return ec_; }

  // Writes one evaluate and reads until its reply; false once the socket failed.
  bool evaluate() {
    ++id_;
    ws_.write(asio::buffer(cdp_command_text(id_, "Runtime.evaluate", evaluate_params())), ec_);
    const std::string wanted = "\"id\":" + std::to_string(id_) + ",";
    std::string reply;
    while (!ec_ && reply.find(wanted) == std::string::npos) {
      buffer_.clear();
      ws_.read(buffer_, ec_);
      reply = beast::buffers_to_string(buffer_.data());
    }
    benchmark::DoNotOptimize(reply);
    return !ec_;
  }

 private:
  asio::io_context io_;
  websocket::stream<asio::ip::tcp::socket> ws_;
  beast::flat_buffer buffer_;
  beast::error_code ec_;
  std::uint64_t id_ = 0;
};

void BM_Baseline_RawWebSocket(benchmark::State& state) {
  auto& b = browser();
  if (!b.problem.empty()) return state.SkipWithError(b.problem.c_str());
  RawClient raw(b.page_address);
  if (raw.error()) return state.SkipWithError(raw.error().message().c_str());
  for (auto _ : state) {
    if (!raw.evaluate()) return state.SkipWithError(raw.error().message().c_str());
  }
}
BENCHMARK(BM_Baseline_RawWebSocket)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// The client and the baseline on the same page, one call each per iteration, the first of the two
// alternating. The iteration time is the client's; the counters give both sides.
void BM_Evaluate_PairedWithTheBaseline(benchmark::State& state) {
  auto& b = browser();
  if (!b.problem.empty()) return state.SkipWithError(b.problem.c_str());
  auto page = CdpConnection::connect(b.page_address);
  if (!page) return state.SkipWithError(page.error().c_str());
  RawClient raw(b.page_address);
  if (raw.error()) return state.SkipWithError(raw.error().message().c_str());
  using clock = std::chrono::steady_clock;
  std::vector<double> client_us, raw_us;
  const auto time_client = [&] {
    const auto start = clock::now();
    const auto answer = (*page)->call("Runtime.evaluate", evaluate_params());
    client_us.push_back(std::chrono::duration<double, std::micro>(clock::now() - start).count());
    return answer.has_value();
  };
  const auto time_raw = [&] {
    const auto start = clock::now();
    const bool ok = raw.evaluate();
    raw_us.push_back(std::chrono::duration<double, std::micro>(clock::now() - start).count());
    return ok;
  };
  bool client_first = true;
  for (auto _ : state) {
    const bool ok = client_first ? time_client() && time_raw() : time_raw() && time_client();
    if (!ok) return state.SkipWithError("a call failed");
    client_first = !client_first;
    state.SetIterationTime(client_us.back() / 1e6);
  }
  const auto mean = [](const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0) / v.size(); };
  state.counters["client_mean_us"] = mean(client_us);
  state.counters["raw_mean_us"] = mean(raw_us);
  state.counters["ratio_of_means"] = mean(client_us) / mean(raw_us);
  state.counters["client_median_us"] = morvik::bench::median(client_us);
  state.counters["raw_median_us"] = morvik::bench::median(raw_us);
  state.counters["ratio_of_medians"] = morvik::bench::median(client_us) / morvik::bench::median(raw_us);
}
BENCHMARK(BM_Evaluate_PairedWithTheBaseline)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace

BENCHMARK_MAIN();
