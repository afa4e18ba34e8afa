// The structured route's reading of Claude Code's output: stream-JSON lines (assistant text, tool
// calls, tool results and turn ends, as a busy session writes them) read by the route, each line's
// events journalled and handed to the sink start-up gives the route, which emits each as c2-event
// to a window that keeps every payload as the shell's outbox does, against a bare read of the same
// lines a line at a time from the same kind of pipe. Two ways:
// - a burst: 2,000 lines written at once, read through to the end;
// - a line at a time: the agent writes one line and waits until its last event has been sent (the
//   bare read: until the line has been read), as a session's lines come one by one.
// The figures that matter are the ratios to the baseline of the same run (at most 1.5). Two more
// take the burst apart, with no pipe: the lines read into their events alone, and with each event's
// payload written as well.

#include <benchmark/benchmark.h>

#include <atomic>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "ide/c2/c2_payload.hpp"
#include "ide/c2/route_events.hpp"
#include "ide/c2/route_reader.hpp"
#include "ide/state/events.hpp"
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

// A session as c2_start makes one, its events emitted as c2-event to `window`.
std::unique_ptr<ide::StructuredSession> session_to(const std::shared_ptr<ide::Emitter>& window) {
  auto session = std::make_unique<ide::StructuredSession>();
  session->id = "s20251220-021500-4242-1";
  session->route_info = ide::C2Route{ide::AgentVendor::claude, ide::RouteKind::structured, "2.1.4 (Claude Code)"};
  session->sink = ide::emit_c2_event(window, {});
  return session;
}

// The feed's writer is joined, and the session with its journal and the window's outbox freed,
// outside the timing on both sides alike: what is measured is the reading.
void BM_RouteReadsLinesIntoEvents(benchmark::State& state) {
  std::size_t sent = 0;
  std::deque<std::string> outbox;
  const auto window = std::make_shared<ide::Emitter>([&](std::string_view, std::string payload) {
    outbox.push_back(std::move(payload));
    ++sent;
  });
  for (auto _ : state) {
    auto session = session_to(window);
    auto feed = std::make_unique<Feed>();
    ide::read_route_output(*session, feed->take());
    benchmark::DoNotOptimize(sent);
    state.PauseTiming();
    feed.reset();
    session.reset();
    outbox.clear();
    state.ResumeTiming();
  }
  state.counters["events"] = benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RouteReadsLinesIntoEvents)->Unit(benchmark::kMillisecond);

void BM_BarePipeReadOfTheSameLines(benchmark::State& state) {
  std::size_t read = 0;
  for (auto _ : state) {
    auto feed = std::make_unique<Feed>();
    platform::read_lines(feed->take(), [&](std::string_view line) {
      read += !line.empty();
      return true;
    });
    benchmark::DoNotOptimize(read);
    state.PauseTiming();
    feed.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BarePipeReadOfTheSameLines)->Unit(benchmark::kMillisecond);

// The lines as the route's reader hands them on, without their line feeds.
const std::vector<std::string>& lines_in_memory() {
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> out;
    const std::string text = output_lines();
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at);
      out.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    return out;
  }();
  return lines;
}

void BM_LinesIntoEventsInMemory(benchmark::State& state) {
  std::vector<ide::C2Kind> events;
  for (auto _ : state) {
    for (const std::string& line : lines_in_memory()) {
      benchmark::DoNotOptimize(ide::route_line_events(line, events));
      events.clear();
    }
  }
}
BENCHMARK(BM_LinesIntoEventsInMemory)->Unit(benchmark::kMillisecond);

void BM_LinesIntoPayloadsInMemory(benchmark::State& state) {
  const ide::C2Route route{ide::AgentVendor::claude, ide::RouteKind::structured, "2.1.4 (Claude Code)"};
  const std::optional<std::string> profile;
  std::vector<ide::C2Kind> events;
  std::string payload;
  std::uint64_t seq = 0;
  for (auto _ : state) {
    for (const std::string& line : lines_in_memory()) {
      (void)ide::route_line_events(line, events);
      for (const ide::C2Kind& kind : events) {
        payload.clear();
        ide::append_c2_event_payload(
            payload,
            ide::C2Recorded{"s20251220-021500-4242-1", ++seq, "2025-12-20T02:15:00Z", route, profile, kind, {}});
        benchmark::DoNotOptimize(payload.data());
      }
      events.clear();
    }
  }
}
BENCHMARK(BM_LinesIntoPayloadsInMemory)->Unit(benchmark::kMillisecond);

// The lines one by one, and for each how many events the route sends for it and those before it:
// a turn's end also says the session is idle.
struct Lines {
  std::vector<std::string> each;
  std::vector<std::uint64_t> events_through;
};
const Lines& lines_one_by_one() {
  static const Lines lines = [] {
    Lines out;
    const std::string text = output_lines();
    std::uint64_t events = 0;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at) + 1;
      std::string line = text.substr(at, end - at);
      at = end;
      const std::string_view bare(line.data(), line.size() - 1);
      std::vector<ide::C2Kind> kinds;
      const bool turn_end = ide::route_line_events(bare, kinds) == ide::RouteLine::turn_end;
      events += kinds.size() + (turn_end ? 1 : 0);
      out.each.push_back(std::move(line));
      out.events_through.push_back(events);
    }
    return out;
  }();
  return lines;
}

// Writes the lines a line at a time into `write_end`, each once the reader has said (through
// `heard`) that it took in everything that line gives, until the benchmark has run its course.
void one_line_at_a_time(benchmark::State& state, const platform::UniqueFd& write_end, std::atomic<std::uint64_t>& heard,
                        bool count_events) {
  const Lines& lines = lines_one_by_one();
  std::uint64_t base = 0;
  std::size_t at = 0;
  for (auto _ : state) {
    (void)platform::write_all_fd(write_end.get(), lines.each[at]);
    const std::uint64_t want = base + (count_events ? lines.events_through[at] : at + 1);
    for (std::uint64_t now = heard.load(); now < want; now = heard.load()) heard.wait(now);
    if (++at == lines.each.size()) {
      at = 0;
      base = want;
    }
  }
}

void BM_RouteLineToItsEventsOneByOne(benchmark::State& state) {
  auto pipe = platform::make_pipe();
  if (!pipe) throw std::system_error(pipe.error());
  std::atomic<std::uint64_t> heard{0};
  const auto window = std::make_shared<ide::Emitter>([&](std::string_view, std::string payload) {
    benchmark::DoNotOptimize(payload);
    heard.fetch_add(1);
    heard.notify_one();
  });
  const auto session = session_to(window);
  std::thread reader(
      [&, read_end = std::move(pipe->read)]() mutable { ide::read_route_output(*session, std::move(read_end)); });
  one_line_at_a_time(state, pipe->write, heard, true);
  pipe->write.reset();
  reader.join();
}
BENCHMARK(BM_RouteLineToItsEventsOneByOne)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_BarePipeReadOneByOne(benchmark::State& state) {
  auto pipe = platform::make_pipe();
  if (!pipe) throw std::system_error(pipe.error());
  std::atomic<std::uint64_t> heard{0};
  std::thread reader([&, read_end = std::move(pipe->read)]() mutable {
    platform::read_lines(std::move(read_end), [&](std::string_view line) {
      benchmark::DoNotOptimize(line);
      heard.fetch_add(1);
      heard.notify_one();
      return true;
    });
  });
  one_line_at_a_time(state, pipe->write, heard, false);
  pipe->write.reset();
  reader.join();
}
BENCHMARK(BM_BarePipeReadOneByOne)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
