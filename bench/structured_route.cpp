// The structured route's reading of Claude Code's output: 2,000 stream-JSON lines (assistant text,
// tool calls, tool results and turn ends, as a busy session writes them) read by the route, each
// line's events journalled and written as the c2-event payload the window is sent, against a bare
// read of the same lines a line at a time from the same kind of pipe.
// The figure that matters is the ratio to the baseline of the same run (at most 1.5).

#include <benchmark/benchmark.h>

#include <expected>
#include <string>
#include <system_error>
#include <thread>

#include "ide/c2/c2_payload.hpp"
#include "ide/c2/route_reader.hpp"
#include "platform/line_reader.hpp"
#include "platform/unique_fd.hpp"

namespace {

using namespace morvik;

std::string output_lines() {
  std::string out;
  for (int n = 0; n < 500; ++n) {
    const std::string id = "toolu_" + std::to_string(n);
    out += R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"text","text":"I'll look at the )"
           R"(cart page and the checkout it leads to, then change the button."}]},"session_id":"a1"})"
           "\n";
    out +=
        R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":")" + id +
        R"(","name":"Edit","input":{"file_path":"/w/shop/src/cart.tsx","old_string":"Pay now","new_string":"Pay"}}]}})"
        "\n";
    out += R"({"type":"user","message":{"content":[{"tool_use_id":")" + id +
           R"(","type":"tool_result","content":"The file /w/shop/src/cart.tsx has been updated.","is_error":false}]}})"
           "\n";
    out +=
        R"({"type":"result","subtype":"success","is_error":false,"duration_ms":4321,"result":"Done.",)"
        R"("usage":{"input_tokens":10,"cache_creation_input_tokens":200,"cache_read_input_tokens":3000,"output_tokens":45}})"
        "\n";
  }
  return out;
}

// The lines written into a pipe by a thread of their own, as the agent writes them; the read end.
class Feed {
 public:
  Feed() {
    static const std::string text = output_lines();
    auto pipe = platform::make_pipe();
    if (!pipe) throw std::system_error(pipe.error());
    read_end_ = std::move(pipe->read);
    writer_ =
        std::thread([write_end = std::move(pipe->write)] { (void)platform::write_all_fd(write_end.get(), text); });
  }
  ~Feed() { writer_.join(); }
  Feed(const Feed&) = delete;
  Feed& operator=(const Feed&) = delete;
  platform::UniqueFd take() { return std::move(read_end_); }

 private:
  platform::UniqueFd read_end_;
  std::thread writer_;
};

void BM_RouteReadsLinesIntoEvents(benchmark::State& state) {
  std::size_t sent = 0;
  for (auto _ : state) {
    ide::StructuredSession session;
    session.id = "s-1";
    session.sink = [&](const ide::C2Event& event) { sent += ide::c2_event_payload(event).size() > 0; };
    Feed feed;
    ide::read_route_output(session, feed.take());
    benchmark::DoNotOptimize(sent);
  }
  state.counters["events"] = benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RouteReadsLinesIntoEvents)->Unit(benchmark::kMillisecond);

void BM_BarePipeReadOfTheSameLines(benchmark::State& state) {
  std::size_t read = 0;
  for (auto _ : state) {
    Feed feed;
    platform::read_lines(feed.take(), [&](std::string_view line) {
      read += !line.empty();
      return true;
    });
    benchmark::DoNotOptimize(read);
  }
}
BENCHMARK(BM_BarePipeReadOfTheSameLines)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
