// The agents' tool server under attack by another local process without a key, each figure beside
// its baseline in the same run:
// - a keyed ping's median round trip while 1,000 slow keyless connections are held open (and
//   opened again as the server closes them), beside the same ping on the idle server (at most 3×);
// - the server's memory while keyless clients send endless header fields, endless chunked bodies
//   or 15 MiB of 16 MiB bodies on 60 connections, beside its memory when idle (at most 64 MB more);
// - one session's key in hostile hands: 100 connections with the key that each send 15 MiB of a
//   declared 16 MiB body and wait, and 500 change streams of the key, each opened again as soon as
//   the server closes or refuses it; another session's keyed ping beside its idle round trip in the
//   same run (at most 3×), and the server's memory beside idle, during the attack (at most 128 MB
//   more) and after it (at most 16 MB more), with its processor time and threads.
// The attacking connections come from a Python child of their own, so the server alone counts
// against this program's descriptors, memory and processor time.

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ide/mcp/tool_server.hpp"
#include "platform/process.hpp"
#include "platform/process_table.hpp"
#include "testsupport/testsupport.hpp"

namespace {

using namespace morvik;
using namespace morvik::ide;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string k_key(64, 'c');
const std::string k_hostile_key(64, 'h');

struct Served {
  testing::TempDir dir;
  ToolServerReach reach{.data_folder = dir / "data"};
  std::unique_ptr<ToolServer> server;
  Served() {
    std::filesystem::create_directories(dir / "data");
    Session s;
    s.id = "s-bench";
    s.label = "Helper · bench";
    s.key = k_key;
    (void)register_session(*reach.sessions, s);
    // Another session, whose key another local process has taken.
    s.id = "s-hostile";
    s.label = "Helper · hostile";
    s.key = k_hostile_key;
    (void)register_session(*reach.sessions, s);
    // The session's own process is this program, so each call is bound at once, as an agent's is.
    ToolServer::Options options;
    options.route_processes = [](std::string_view) {
      return std::vector<std::uint32_t>{static_cast<std::uint32_t>(::getpid())};
    };
    server = std::move(*ToolServer::start(std::move(options), reach));
  }
};

// The attack, in a Python child: for each kind, so many connections, each opened again when the
// server closes it (or refuses a stream), each sending what its kind says until the child is
// stopped. Keyless kinds: a slow head, endless header fields, an endless chunked body, 15 MiB of a
// declared 16 MiB body sent 64 KiB at a time; with the hostile session's key: 15 MiB of a declared
// 16 MiB body sent as fast as the server takes it, then waiting ("body"), and a change stream
// whose bytes are read and dropped ("stream").
class Attack {
 public:
  using Kinds = std::vector<std::pair<std::string, int>>;
  Attack(int port, int connections, const std::string& kind) : Attack(port, Kinds{{kind, connections}}) {}
  Attack(int port, const Kinds& kinds) {
    platform::Command command;
    command.program = "/usr/bin/python3";
    command.args = {"-c", script(port, kinds)};
    command.in = platform::Stdio::pipe();
    command.out = platform::Stdio::pipe();
    auto spawned = platform::spawn(command);
    if (!spawned) return;
    child_.emplace(std::move(*spawned));
    for (char c = 0; c != '\n' && ::read(child_->stdout_pipe().get(), &c, 1) == 1;) {
    }
  }
  ~Attack() {
    if (!child_) return;
    child_->stdin_pipe().reset();
    (void)child_->wait();
  }

 private:
  static std::string script(int port, const Kinds& kinds) {
    std::string held = "[]";
    for (const auto& [kind, count] : kinds)
      held += " + [opened('" + kind + "') for i in range(" + std::to_string(count) + ")]";
    return "import resource, select, socket, sys\n"
           "hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]\n"
           "resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 8192), hard))\n"
           "key = b'Authorization: Bearer " +
           k_hostile_key +
           "\\r\\n'\n"
           "heads = {'slow': b'POST /mcp HTTP/1.1\\r\\nX-Slow: ',\n"
           "         'headers': b'POST /mcp HTTP/1.1\\r\\n',\n"
           "         'chunked': b'POST /mcp HTTP/1.1\\r\\nTransfer-Encoding: chunked\\r\\n\\r\\n',\n"
           "         'half': b'POST /mcp HTTP/1.1\\r\\nContent-Length: 16777216\\r\\n\\r\\n',\n"
           "         'body': b'POST /mcp HTTP/1.1\\r\\n' + key + b'Content-Length: 16777216\\r\\n\\r\\n',\n"
           "         'stream': b'GET /mcp HTTP/1.1\\r\\n' + key + b'\\r\\n'}\n"
           "more = {'slow': b'a', 'headers': b'X-Field: ' + b'v' * 64 + b'\\r\\n' * 1,\n"
           "        'chunked': b'10000\\r\\n' + b'x' * 65536 + b'\\r\\n', 'half': b'x' * 65536,\n"
           "        'body': b'x' * 65536}\n"
           "def opened(kind):\n"
           "    s = socket.create_connection(('127.0.0.1', " +
           std::to_string(port) +
           "))\n"
           "    s.setblocking(False)\n"
           "    try: s.send(heads[kind])\n"
           "    except OSError: pass\n"
           "    return [s, kind, 0]\n"
           "held = " +
           held +
           "\n"
           "print('holding', flush=True)\n"
           "while not select.select([sys.stdin], [], [], 0.05)[0]:\n"
           "    for i, (s, kind, sent) in enumerate(held):\n"
           "        try:\n"
           "            if kind == 'stream':\n"
           "                got = s.recv(65536)\n"
           "                if not got or b' 429 ' in got or b' 503 ' in got: raise OSError()\n"
           "            elif kind in ('half', 'body') and sent >= 15 * 1048576:\n"
           "                if s.recv(4096, socket.MSG_PEEK) == b'': raise OSError()\n"
           "            else:\n"
           "                held[i][2] = sent + s.send(more[kind])\n"
           "                while kind == 'body' and held[i][2] < 15 * 1048576: held[i][2] += s.send(more[kind])\n"
           "        except BlockingIOError: pass\n"
           "        except OSError:\n"
           "            s.close()\n"
           "            try: held[i] = opened(kind)\n"
           "            except OSError: pass\n";
  }
  std::optional<platform::Child> child_;
};

double median_ping_ms(int port, int rounds) {
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);  // as the agents' programs send
  const httplib::Headers headers = {{"Authorization", "Bearer " + k_key}};
  std::vector<double> ms;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    auto answer = client.Post("/mcp", headers, R"({"jsonrpc":"2.0","id":1,"method":"ping"})", "application/json");
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!answer || answer->status != 200) return -1;
  }
  std::ranges::sort(ms);
  return ms[ms.size() / 2];
}

double own_memory_mb() {
  const auto self = platform::read_process(static_cast<std::uint32_t>(::getpid()));
  return self && self->private_bytes ? static_cast<double>(*self->private_bytes) / (1 << 20) : -1;
}

// The processor time of every thread of this program, in milliseconds.
double own_cpu_ms() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
  };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

std::size_t own_threads() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

void BM_KeyedPing_Under1000SlowKeylessConnections(benchmark::State& state) {
  Served served;
  for (auto _ : state) {
    const double idle = median_ping_ms(served.server->port(), 300);
    Attack attack(served.server->port(), 1000, "slow");
    const double attacked = median_ping_ms(served.server->port(), 300);
    if (idle < 0 || attacked < 0) state.SkipWithError("a keyed ping was not answered");
    state.counters["idle_p50_ms"] = idle;
    state.counters["attacked_p50_ms"] = attacked;
    state.counters["ratio"] = attacked / idle;
  }
}
BENCHMARK(BM_KeyedPing_Under1000SlowKeylessConnections)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ServerMemory_UnderKeylessAttack(benchmark::State& state, const std::string& kind, int connections) {
  Served served;
  for (auto _ : state) {
    (void)median_ping_ms(served.server->port(), 50);
    const double idle = own_memory_mb();
    double peak = idle;
    {
      Attack attack(served.server->port(), connections, kind);
      for (int i = 0; i < 30; ++i) {
        std::this_thread::sleep_for(100ms);
        peak = std::max(peak, own_memory_mb());
      }
      if (median_ping_ms(served.server->port(), 20) < 0) state.SkipWithError("a keyed ping was not answered");
    }
    std::this_thread::sleep_for(500ms);
    state.counters["idle_mb"] = idle;
    state.counters["attacked_peak_mb"] = peak;
    state.counters["above_idle_mb"] = peak - idle;
    state.counters["after_mb"] = own_memory_mb();
  }
}
BENCHMARK_CAPTURE(BM_ServerMemory_UnderKeylessAttack, headers, std::string("headers"), 200)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_ServerMemory_UnderKeylessAttack, chunked, std::string("chunked"), 60)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_ServerMemory_UnderKeylessAttack, half_sent_bodies, std::string("half"), 60)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_AnotherSessionsPing_UnderOneKeysHalfSentBodiesAndStreams(benchmark::State& state) {
  Served served;
  const int port = served.server->port();
  for (auto _ : state) {
    (void)median_ping_ms(port, 50);
    const double idle = median_ping_ms(port, 300);
    const double idle_mb = own_memory_mb();
    double peak_mb = idle_mb;
    double attacked = -1;
    double cpu_ms = 0;
    double attack_ms = 0;
    std::size_t threads = 0;
    std::size_t streams = 0;
    {
      Attack attack(port, {{"body", 100}, {"stream", 500}});
      const auto sample = [&] { peak_mb = std::max(peak_mb, own_memory_mb()); };
      // The bodies come for a while before the pings are timed.
      for (int i = 0; i < 20; ++i, std::this_thread::sleep_for(100ms)) sample();
      const double cpu_before = own_cpu_ms();
      const auto start = Clock::now();
      attacked = median_ping_ms(port, 300);
      for (int i = 0; i < 20; ++i, std::this_thread::sleep_for(100ms)) sample();
      cpu_ms = own_cpu_ms() - cpu_before;
      attack_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      threads = own_threads();
      streams = served.server->open_streams();
    }
    std::this_thread::sleep_for(1s);
    if (idle < 0 || attacked < 0) state.SkipWithError("a keyed ping was not answered");
    state.counters["idle_p50_ms"] = idle;
    state.counters["attacked_p50_ms"] = attacked;
    state.counters["ratio"] = attacked / idle;
    state.counters["idle_mb"] = idle_mb;
    state.counters["above_idle_mb"] = peak_mb - idle_mb;
    state.counters["after_above_idle_mb"] = own_memory_mb() - idle_mb;
    state.counters["server_cpu_share"] = cpu_ms / attack_ms;
    state.counters["threads"] = static_cast<double>(threads);
    state.counters["open_streams"] = static_cast<double>(streams);
  }
}
BENCHMARK(BM_AnotherSessionsPing_UnderOneKeysHalfSentBodiesAndStreams)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
