// Launching an agent session until it is registered and its first output has reached a listener,
// with a stand-in agent program that prints at once, as the program launches one: its tool server
// running, so that the session is prepared first (the sessions folder, the connectors of its
// project, which a proven Claude Code version lets through, and its three files: the connectors'
// servers, its key for the gate's hook and its settings). The baseline, in turns with it in the same
// run, starts the same program in a pseudo-terminal by itself and reads until its first output, so
// the ratio is what the launch adds (ids, preparation, arguments, environment, registries, threads,
// the event log) to the bare start.

#include "ide/sessions/session_launch.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "bench/tools/connector_fixture.hpp"
#include "bench/tools/turns.hpp"
#include "common/runtime/detached_work.hpp"
#include "ide/app/feature_wiring.hpp"
#include "ide/app/main_state.hpp"
#include "ide/connection_records/connections_files.hpp"
#include "ide/gate_proof/gate_proof.hpp"
#include "ide/mcp/tool_server.hpp"
#include "ide/sessions/conversation_records.hpp"
#include "ide/sessions/json_rpc.hpp"
#include "ide/sessions/sessions_context.hpp"
#include "ide/state/events.hpp"
#include "ide/terminal/terminal_end.hpp"
#include "platform/pty.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace fs = std::filesystem;

// Prints its prompt at once, then waits for input like an agent at its box; tells its version as
// Claude Code does.
fs::path agent_program(const fs::path& folder) {
  const fs::path program = folder / "claude";
  morvik::testing::write_file(program,
                              "#!/bin/sh\nif [ \"$1\" = --version ]; then echo '2.1.295 (Claude Code)'; exit 0; fi\n"
                              "printf 'ready> '\nexec cat\n");
  fs::permissions(program, fs::perms::owner_all);
  return program;
}

// Tells when a listener has had its first message. The listener keeps it alive: the session may
// still send (its exit, say) after the launch has been measured.
class FirstOutput : public std::enable_shared_from_this<FirstOutput> {
 public:
  TerminalChannel channel() {
    return [self = shared_from_this()](const std::string&) -> std::expected<void, std::string> {
      std::lock_guard lock(self->mutex_);
      self->seen_ = true;
      self->changed_.notify_all();
      return {};
    };
  }
  void wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return seen_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool seen_ = false;
};

// Ours: the launch until the listener has the first output. Baseline: the bare start in a pty
// until its first read. Each turn's end is awaited before the next turn: the session is stopped and
// its end watcher has finished; the bare child is killed and reaped.
void BM_LaunchBesideBareStart(benchmark::State& state) {
  morvik::testing::TempDir dir;
  const fs::path program = agent_program(dir.path());
  const fs::path data = dir / "data";
  fs::create_directories(dir / "work");
  // The project of the work folder, with two connectors, and the stand-in's version proven to ask
  // the connector gate; the stand-in is the "claude" the version is asked of.
  morvik::testing::write_file(data / "projects.json", R"({"projects": [{"name": "Work", "repositories": [{"path": ")" +
                                                          (dir / "work").string() + R"(", "name": "work"}]}]})");
  (void)save_project_connections(
      data, Connections{"Work", {}, {bench::agents_connector("designs"), bench::agents_connector("board")}, {}});
  (void)record_proof_verdict(data, "2.1.295", true);
  const char* path = std::getenv("PATH");
  ::setenv("PATH", (dir.path().string() + (path ? ":" + std::string(path) : "")).c_str(), 1);
  auto main = std::make_shared<MainState>(
      MainState::Basics{data, dir / "worktrees", "20250307-091502-1", std::make_shared<Emitter>()});
  main->events = std::make_shared<EventLog>(data / "events.jsonl");
  main->projects = ProjectsStore::load(data);
  main->self.set(main);
  // The tool server, as start-up starts it and names it to the sessions.
  auto server = ToolServer::start({}, tool_server_reach_of(*main));
  if (!server) {
    state.SkipWithError(server.error().c_str());
    return;
  }
  main->sessions_context->tool_server.set(ToolServerRecord{(*server)->address(), data / "sessions"});
  std::string launched_id;
  std::optional<std::string> failure;
  const bench::Turn ours{.run =
                             [&] {
                               const auto first = std::make_shared<FirstOutput>();
                               LaunchRequest request;
                               request.record.role = SessionRole::agent;
                               request.record.agent = AgentKind::claude;
                               request.record.label = "Claude Code \u00b7 work";
                               request.record.repo_path = (dir / "work").string();
                               request.record.cwd = request.record.repo_path;
                               request.command = AgentCommand{program, {}};
                               request.cols = 120;
                               request.rows = 30;
                               request.channel = first->channel();
                               auto launched = launch_session(*main->sessions_context, std::move(request));
                               if (!launched) {
                                 failure = launched.error();
                                 return;
                               }
                               launched_id = launched->id;
                               first->wait();
                               if (!fs::exists(data / "sessions" / (launched_id + ".settings.json")))
                                 failure = "the session was not prepared with its connectors";
                             },
                         .settle =
                             [&] {
                               if (launched_id.empty()) return;
                               (void)stop_session_terminal(*main->terminals, launched_id);
                               (void)runtime::detached_work().wait_for_none(std::chrono::seconds(10));
                               launched_id.clear();
                             }};
  std::optional<platform::PtySpawn> bare;
  const bench::Turn baseline{.run =
                                 [&] {
                                   auto spawned = platform::spawn_in_pty(
                                       platform::PtyCommand{program.string(), {}, dir.path(), {}}, {30, 120});
                                   if (!spawned) {
                                     failure = spawned.error();
                                     return;
                                   }
                                   std::array<char, 256> buffer;
                                   auto reader = spawned->master->reader();
                                   (void)reader.read(buffer);
                                   bare = std::move(*spawned);
                                 },
                             .settle =
                                 [&] {
                                   if (!bare) return;
                                   bare->child->signal(SIGKILL);
                                   (void)bare->child->wait();
                                   bare.reset();
                                 }};
  bench::take_turns(state, ours, baseline);
  if (failure) state.SkipWithError(failure->c_str());
}
BENCHMARK(BM_LaunchBesideBareStart)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(400);

// The tools fingerprint every Claude Code launch compares with its working folder's record. Ours:
// what a launch asks now. Baseline: the fingerprint made again from the offered tools' description,
// as each launch once made it.
void BM_LaunchFingerprintBesideRebuilt(benchmark::State& state) {
  std::size_t seen = 0;
  const bench::Turn ours{.run = [&] { seen += tools_fingerprint().size(); }};
  const bench::Turn rebuilt{.run = [&] { seen += tools_fingerprint(offered_tools(JsonRpcContext{}).dump()).size(); }};
  bench::take_turns(state, ours, rebuilt);
  benchmark::DoNotOptimize(seen);
}
BENCHMARK(BM_LaunchFingerprintBesideRebuilt)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(2000);

}  // namespace
}  // namespace morvik::ide

BENCHMARK_MAIN();
