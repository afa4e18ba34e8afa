// The agents' tool server under attack by another local process without a key, each figure beside
// its baseline in the same run:
// - a keyed ping's median round trip while 1,000 slow keyless connections are held open (and
//   opened again as the server closes them), beside the same ping on the idle server (at most 3×);
// - the server's memory while keyless clients send endless header fields, endless chunked bodies
//   or 15 MiB of 16 MiB bodies on 60 connections, beside its memory when idle (at most 64 MB more).
// The attacking connections come from a Python child of their own, so the server alone counts
// against this program's descriptors and memory.

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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
    // The session's own process is this program, so each call is bound at once, as an agent's is.
    ToolServer::Options options;
    options.route_processes = [](std::string_view) {
      return std::vector<std::uint32_t>{static_cast<std::uint32_t>(::getpid())};
    };
    server = std::move(*ToolServer::start(std::move(options), reach));
  }
};

// The attack, in a Python child: `connections` connections, each opened again when the server
// closes it, each sending what `kind` says a little at a time until the child is stopped.
class Attack {
 public:
  Attack(int port, int connections, const std::string& kind) {
    platform::Command command;
    command.program = "/usr/bin/python3";
    command.args = {"-c", script(port, connections, kind)};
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
  static std::string script(int port, int connections, const std::string& kind) {
    return "import resource, select, socket, sys, time\n"
           "hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]\n"
           "resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 8192), hard))\n"
           "kind = '" +
           kind +
           "'\n"
           "heads = {'slow': b'POST /mcp HTTP/1.1\\r\\nX-Slow: ',\n"
           "         'headers': b'POST /mcp HTTP/1.1\\r\\n',\n"
           "         'chunked': b'POST /mcp HTTP/1.1\\r\\nTransfer-Encoding: chunked\\r\\n\\r\\n',\n"
           "         'half': b'POST /mcp HTTP/1.1\\r\\nContent-Length: 16777216\\r\\n\\r\\n'}\n"
           "more = {'slow': b'a', 'headers': b'X-Field: ' + b'v' * 64 + b'\\r\\n' * 1,\n"
           "        'chunked': b'10000\\r\\n' + b'x' * 65536 + b'\\r\\n', 'half': b'x' * 65536}\n"
           "def opened():\n"
           "    s = socket.create_connection(('127.0.0.1', " +
           std::to_string(port) +
           "))\n"
           "    s.setblocking(False)\n"
           "    try: s.send(heads[kind])\n"
           "    except OSError: pass\n"
           "    return [s, 0]\n"
           "held = [opened() for i in range(" +
           std::to_string(connections) +
           ")]\n"
           "print('holding', flush=True)\n"
           "while not select.select([sys.stdin], [], [], 0.05)[0]:\n"
           "    for i, (s, sent) in enumerate(held):\n"
           "        try:\n"
           "            if kind == 'half' and sent >= 15 * 1048576: continue\n"
           "            n = s.send(more[kind])\n"
           "            held[i][1] = sent + n\n"
           "        except BlockingIOError: pass\n"
           "        except OSError:\n"
           "            s.close()\n"
           "            try: held[i] = opened()\n"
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

}  // namespace

BENCHMARK_MAIN();
