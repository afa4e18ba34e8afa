// The agents' tool server under load, each beside a baseline measured in the same run:
// - a reading tool's tools/call through the real endpoint (p50 under 3 ms), beside a ping and the
//   bare server; and the same tool's work once the person approved it, beside its git run alone;
// - POST /mcp from a caller already bound to its session, with at least 300 processes on the
//   machine, interleaved with the same POST to a bare HTTP server, with the processor time of each
//   call beside its round trip: on a connection kept alive (p50 and p99 at most 1.5× the bare
//   server's), and on a new connection for each call beside the bare server's new connections,
//   where the server also takes the connection, reads its head on the waiting thread, hands it to a
//   thread and ties the caller's new socket to its process;
// - an audit append to a log of 100,000 lines (under 1 ms), beside appending one line to a file;
// - a connector gate decision with 50 projects that all have connections (p99 under 50 ms), beside
//   reading one project's connections file;
// - one tool-list change told to 100 open streams of 100 sessions (under 50 ms until the last has
//   it), beside the same change handed to 100 waiting threads in memory.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "common/json/value.hpp"
#include "common/sync/broadcast.hpp"
#include "ide/actions/action_runs.hpp"
#include "ide/app/app_test_support.hpp"
#include "ide/app/feature_wiring.hpp"
#include "ide/connection_records/connections_files.hpp"
#include "ide/connections/connections_test_support.hpp"
#include "ide/connections/connector_gate.hpp"
#include "ide/connections/connector_operations.hpp"
#include "ide/events/audit_log.hpp"
#include "ide/git/git.hpp"
#include "ide/mcp/caller_binding.hpp"
#include "ide/mcp/tool_router.hpp"
#include "ide/mcp/tool_server.hpp"
#include "ide/projects/projects_store.hpp"
#include "platform/process_table.hpp"

namespace {

using namespace morvik;
using namespace morvik::ide;
using Clock = std::chrono::steady_clock;

const std::string k_key(64, 'b');
const std::string k_ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";

// Sleeping children until the machine holds at least 300 processes; they end with the program.
class Crowd {
 public:
  explicit Crowd(std::size_t at_least) {
    for (std::size_t i = platform::list_processes().size(); i < at_least; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::pause();
        ::_exit(0);
      }
      if (pid > 0) children_.push_back(pid);
    }
  }
  ~Crowd() {
    for (pid_t pid : children_) ::kill(pid, SIGKILL);
    for (pid_t pid : children_) ::waitpid(pid, nullptr, 0);
  }

 private:
  std::vector<pid_t> children_;
};

void percentiles(benchmark::State& state, std::vector<double>& ms) {
  if (ms.empty()) return;
  std::ranges::sort(ms);
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

double since_ms(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The key of the nth of the sessions that open change streams.
std::string stream_key(std::size_t n) {
  std::string key = std::to_string(n);
  return key + std::string(64 - key.size(), 's');
}

// A tool server over a main state with one running session whose own process is this program, and
// `streaming` more sessions that open change streams.
struct Served {
  testing::TempDir dir;
  std::shared_ptr<MainState> main;
  std::unique_ptr<ToolServer> server;
  explicit Served(std::size_t streaming = 0) {
    main = std::make_shared<MainState>(MainState::Basics{dir / "data", dir / "wt", "bench", nullptr});
    std::filesystem::create_directories(dir / "data");
    main->action_runs = std::make_shared<ActionRuns>();
    Session s;
    s.id = "s-bench";
    s.label = "Helper · bench";
    s.key = k_key;
    (void)register_session(*main->sessions, s);
    for (std::size_t n = 0; n < streaming; ++n) {
      s.id = "s-stream-" + std::to_string(n);
      s.key = stream_key(n);
      (void)register_session(*main->sessions, s);
    }
    ToolServer::Options options;
    options.route_processes = [](std::string_view) {
      return std::vector<std::uint32_t>{static_cast<std::uint32_t>(::getpid())};
    };
    server = std::move(*ToolServer::start(std::move(options), tool_server_reach_of(*main)));
  }
};

void post_loop(benchmark::State& state, int port, const std::string& body = k_ping) {
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  const httplib::Headers headers = {{"Authorization", "Bearer " + k_key}};
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto answer = client.Post("/mcp", headers, body, "application/json");
    ms.push_back(since_ms(start));
    if (!answer || answer->status != 200) state.SkipWithError("the POST was not answered");
  }
  percentiles(state, ms);
}

// The processor time of every thread of this program, in microseconds.
double cpu_us() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto us = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_usec); };
  return us(usage.ru_utime) + us(usage.ru_stime);
}

enum class Connecting : bool { kept_alive, new_each_call };

// One side of an interleaved run: a client that keeps its connection or opens one per call, and
// what each of its calls took.
struct Side {
  httplib::Client client;
  std::vector<double> ms;
  double cpu = 0;
  Side(int port, Connecting connecting) : client("127.0.0.1", port) {
    client.set_keep_alive(connecting == Connecting::kept_alive);
    client.set_tcp_nodelay(true);
  }
  bool post(const httplib::Headers& headers) {
    const double cpu_before = cpu_us();
    const auto start = Clock::now();
    auto answer = client.Post("/mcp", headers, k_ping, "application/json");
    ms.push_back(since_ms(start));
    cpu += cpu_us() - cpu_before;
    return answer && answer->status == 200;
  }
};

// POST /mcp from a caller bound to its session (this program, which the session names as its own),
// with 300 processes on the machine, and the same POST to a bare cpp-httplib server, one after the
// other in turn, so that both meet the same machine; both sides keep their connection, or both open
// a new one for each call. The processor time is every thread's: the client's and the server's.
void BM_McpPost_BoundCallerBesideBarePost(benchmark::State& state, Connecting connecting) {
  Crowd crowd(300);
  Served served;
  httplib::Server bare;
  bare.Post("/mcp", [](const httplib::Request&, httplib::Response& r) {
    r.set_content(R"({"jsonrpc":"2.0","id":1,"result":{}})", "application/json");
  });
  bare.set_tcp_nodelay(true);
  const int bare_port = bare.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { bare.listen_after_bind(); });
  while (!bare.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  state.counters["processes"] = static_cast<double>(platform::list_processes().size());

  Side ours(served.server->port(), connecting);
  Side baseline(bare_port, connecting);
  const httplib::Headers headers = {{"Authorization", "Bearer " + k_key}};
  bool turn = false;
  for (auto _ : state) {
    // Each goes first every other round.
    turn = !turn;
    Side& first = turn ? ours : baseline;
    Side& second = turn ? baseline : ours;
    if (!first.post(headers) || !second.post(headers)) state.SkipWithError("a POST was not answered");
  }
  const auto figure = [](std::vector<double> ms, std::size_t at) {
    std::ranges::sort(ms);
    return ms.empty() ? 0 : ms[std::min(ms.size() - 1, ms.size() * at / 100)];
  };
  for (const auto& [name, side] : {std::pair<std::string, Side*>{"ours", &ours}, {"bare", &baseline}}) {
    state.counters[name + "_p50_ms"] = figure(side->ms, 50);
    state.counters[name + "_p99_ms"] = figure(side->ms, 99);
    state.counters[name + "_cpu_us"] = side->cpu / static_cast<double>(std::max<std::size_t>(side->ms.size(), 1));
  }
  state.counters["p50_ratio"] = figure(ours.ms, 50) / figure(baseline.ms, 50);
  state.counters["p99_ratio"] = figure(ours.ms, 99) / figure(baseline.ms, 99);
  state.counters["cpu_ratio"] = ours.cpu / baseline.cpu;
  bare.stop();
  serving.join();
}
BENCHMARK_CAPTURE(BM_McpPost_BoundCallerBesideBarePost, kept_alive, Connecting::kept_alive)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(4000);
BENCHMARK_CAPTURE(BM_McpPost_BoundCallerBesideBarePost, new_connection, Connecting::new_each_call)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(2000);

// A reading tool's call through the real endpoint, as an agent's program sends it (the endpoint
// answers it itself, whatever the tool).
void BM_McpToolsCall_ReadingTool(benchmark::State& state) {
  Served served;
  post_loop(state, served.server->port(),
            R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"read_history",)"
            R"("arguments":{"repository":"web","what":"log"}}})");
}
BENCHMARK(BM_McpToolsCall_ReadingTool)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// The reading tool's own work once the person approved it: read_history's log of a repository of
// 50 commits through the router, beside the same git log run directly.
struct HistoryRepository {
  testing::TempDir dir;
  std::shared_ptr<MainState> main;
  HistoryRepository() {
    testing::isolate_git();
    testing::make_repository(dir / "web");
    testing::sh_ok("for i in $(seq 1 49); do echo $i > f && git add f && git commit -qm \"Step $i\"; done",
                   dir / "web");
    main = std::make_shared<MainState>(MainState::Basics{dir / "data", dir / "wt", "bench", nullptr});
    main->projects = std::make_shared<ProjectsStore>(
        dir / "data" / "projects.json",
        std::vector<Project>{
            Project{.name = "Web", .repositories = {{.path = (dir / "web").string(), .name = "web"}}}});
    (void)register_session(*main->sessions,
                           Session{.id = "s-bench", .repo_path = (dir / "web").string(), .label = "Helper"});
  }
};

void BM_ApprovedReadingTool_ReadHistory(benchmark::State& state) {
  HistoryRepository history;
  auto arguments = json::parse(R"({"repository":"web","what":"log"})");
  const auto states = test::registered_states(history.main);
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto answer = route_mcp_tool(*states, "s-bench", "read_history", arguments->root());
    ms.push_back(since_ms(start));
    if (!answer) state.SkipWithError(answer.error().c_str());
  }
  percentiles(state, ms);
}
BENCHMARK(BM_ApprovedReadingTool_ReadHistory)->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_Baseline_GitLog(benchmark::State& state) {
  HistoryRepository history;
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto answer = run_git(history.dir / "web", {"log", "--date=short", "--format=%h %ad %an%n    %s", "-n20"});
    ms.push_back(since_ms(start));
    if (!answer) state.SkipWithError(answer.error().c_str());
  }
  percentiles(state, ms);
}
BENCHMARK(BM_Baseline_GitLog)->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_AuditAppend_100kLines(benchmark::State& state) {
  testing::TempDir dir;
  {
    std::string lines;
    auto entry = new_audit_entry("s1", "Helper · web", "(any tool)", "", "bound to its process (first call seen)");
    entry.prev = "genesis";
    entry.hash = std::string(64, 'a');
    const std::string line = serialize_audit_entry(entry) + "\n";
    for (int i = 0; i < 100000; ++i) lines += line;
    testing::write_file(dir / "audit.jsonl", lines);
  }
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = Clock::now();
    append_audit_entry(dir.path(), new_audit_entry("s1", "Helper · web", "(any tool)", "", "detected"));
    ms.push_back(since_ms(start));
  }
  percentiles(state, ms);
}
BENCHMARK(BM_AuditAppend_100kLines)->Unit(benchmark::kMicrosecond)->Iterations(1000);

void BM_Baseline_AppendOneLine(benchmark::State& state) {
  testing::TempDir dir;
  const std::string line(260, 'x');
  for (auto _ : state) {
    const int fd = ::open((dir / "plain.jsonl").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    benchmark::DoNotOptimize(::write(fd, line.data(), line.size()));
    ::close(fd);
  }
}
BENCHMARK(BM_Baseline_AppendOneLine)->Unit(benchmark::kMicrosecond)->Iterations(1000);

// 50 projects, each with one repository and two connections; the helper works in the first.
struct FiftyProjects {
  connections_testing::Rig rig;
  Session helper;
  FiftyProjects() {
    std::string projects = R"({"projects": [)";
    for (int i = 0; i < 50; ++i) {
      projects += std::string(i ? ", " : "") + R"({"name": "P)" + std::to_string(i) +
                  R"(", "repositories": [{"path": "/src/p)" + std::to_string(i) + R"(", "name": "p)" +
                  std::to_string(i) + R"("}]})";
    }
    testing::write_file(rig.data / "projects.json", projects + "]}");
    rig.projects = ProjectsStore::load(rig.data);
    // The gate reads the projects its context was made with: make it again over the fifty.
    rig.connections = make_connections_context(rig.data, rig.projects, rig.extensions, rig.sessions, rig.inbox,
                                               rig.events, rig.emitter);
    for (int i = 0; i < 50; ++i) {
      const std::string name = "P" + std::to_string(i);
      (void)connect_connector(*rig.connections, name, "board", {{HelperRole::agent, {}}}, "Ana");
      (void)connect_connector(*rig.connections, name, "notes", {{HelperRole::agent, {}}}, "Ana");
    }
    helper = rig.helper("s-help", "/src/p0");
  }
};

void BM_GateDecision_50Projects(benchmark::State& state) {
  FiftyProjects fifty;
  const nlohmann::ordered_json input = {{"tool_name", "mcp__morvik-board__list_cards"}};
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto decided = decide_connector_call(*fifty.rig.connections, fifty.helper, input);
    ms.push_back(since_ms(start));
    if (!decided || *decided) state.SkipWithError("the read was not let through");
  }
  percentiles(state, ms);
}
BENCHMARK(BM_GateDecision_50Projects)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_Baseline_ReadOneProjectsConnections(benchmark::State& state) {
  FiftyProjects fifty;
  for (auto _ : state) benchmark::DoNotOptimize(read_project_connections(fifty.rig.data, "P0"));
}
BENCHMARK(BM_Baseline_ReadOneProjectsConnections)->Unit(benchmark::kMillisecond)->Iterations(200);

// Counts what each of n readers has received, and wakes whoever waits for all of them.
struct Arrivals {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> counts;
  explicit Arrivals(std::size_t n) : counts(n, 0) {}
  void arrived(std::size_t i) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      ++counts[i];
    }
    changed.notify_all();
  }
  std::vector<int> snapshot() {
    std::lock_guard<std::mutex> lock(mutex);
    return counts;
  }
  // Waits until every reader has received more than it had in `before`.
  void wait_all_past(const std::vector<int>& before) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] {
      for (std::size_t i = 0; i < counts.size(); ++i)
        if (counts[i] <= before[i]) return false;
      return true;
    });
  }
};

constexpr std::size_t k_streams = 100;

void BM_FanOut_100Streams(benchmark::State& state) {
  Served served(k_streams);
  Arrivals arrivals(k_streams);
  std::vector<std::thread> readers;
  std::atomic<bool> done = false;
  for (std::size_t i = 0; i < k_streams; ++i) {
    readers.emplace_back([&, i] {
      httplib::Client client("127.0.0.1", served.server->port());
      client.set_read_timeout(std::chrono::seconds(60));
      client.Get("/mcp", {{"Authorization", "Bearer " + stream_key(i)}}, [&](const char* data, std::size_t length) {
        if (std::string_view(data, length).find("list_changed") != std::string_view::npos) arrivals.arrived(i);
        return !done;
      });
    });
  }
  // Every stream is open once one change has reached them all.
  for (int warm = 1;; ++warm) {
    served.server->tools_changed();
    std::unique_lock<std::mutex> lock(arrivals.mutex);
    if (arrivals.changed.wait_for(lock, std::chrono::milliseconds(200),
                                  [&] { return std::ranges::all_of(arrivals.counts, [](int c) { return c >= 1; }); }))
      break;
  }
  std::vector<double> ms;
  for (auto _ : state) {
    const auto before = arrivals.snapshot();
    const auto start = Clock::now();
    served.server->tools_changed();
    arrivals.wait_all_past(before);
    ms.push_back(since_ms(start));
  }
  percentiles(state, ms);
  done = true;
  served.server->tools_changed();
  served.server->stop();
  for (auto& t : readers) t.join();
}
BENCHMARK(BM_FanOut_100Streams)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_Baseline_FanOutInMemory(benchmark::State& state) {
  sync::Broadcast<int> changes(16);
  Arrivals arrivals(k_streams);
  std::atomic<bool> done = false;
  std::vector<std::thread> readers;
  for (std::size_t i = 0; i < k_streams; ++i) {
    readers.emplace_back([&, i, rx = changes.subscribe()]() mutable {
      while (!done) {
        if (rx.recv_for(std::chrono::milliseconds(50))) arrivals.arrived(i);
      }
    });
  }
  int round = 0;
  for (auto _ : state) {
    const auto before = arrivals.snapshot();
    changes.send(++round);
    arrivals.wait_all_past(before);
  }
  done = true;
  for (auto& t : readers) t.join();
}
BENCHMARK(BM_Baseline_FanOutInMemory)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace

BENCHMARK_MAIN();
