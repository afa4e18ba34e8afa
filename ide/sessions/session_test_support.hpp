#pragma once
// Helpers for the session tests: a sessions' context on a temporary data folder, the fake agent
// programs first on PATH, and waits on what the sessions' threads do.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ide/sessions/session_tables.hpp"
#include "ide/sessions/sessions_context_make.hpp"
#include "ide/state/events.hpp"
#include "ide/terminal/terminal_end.hpp"
#include "ide/terminal/terminal_launch.hpp"
#include "ide/terminal/terminal_test_support.hpp"
#include "testsupport/fake_agent.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide::test {

// Sets an environment variable for the life of the object and puts the old value back after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Waits (at most 10 s) until `done` holds.
template <class Done>
bool eventually(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A sessions' context with an event log on a temporary data folder, the fake agents first on PATH,
// and a count of the `sessions-changed` events sent. Every session still running is stopped at the
// end.
struct SessionRig {
  SessionRig() {
    morvik::testing::isolate_git();
    context = make_sessions_context(dir / "data", dir / "worktrees", "20250307-091502-4242", emitter);
    context->events = std::make_shared<EventLog>(dir / "data" / "events.jsonl");
    context->keep_alive = [weak = std::weak_ptr<SessionsContext>(context)] { return weak.lock(); };
    // The count outlives the rig: an end watcher may still send after the rig has gone.
    emitter->listen("sessions-changed", [count = sessions_changed](std::string_view, std::string_view) { ++*count; });
  }
  ~SessionRig() {
    stop_sessions();
    // Work the test set going on a thread of its own (typing kept words in, say) holds the context
    // while it runs: it ends before the rig does, so no such thread outlives the test's folder, or the
    // test process itself.
    if (!eventually([&] { return context.use_count() == 1; }))
      ADD_FAILURE() << "work on a thread of its own still holds the sessions' context after 10 s";
  }

  // Stops every session still running and waits for them to end. Only a session whose program
  // was running is waited for: one a test recorded as live without a program never ends.
  void stop_sessions() {
    std::vector<std::string> stopped;
    for (const Session& s : sessions_snapshot(registry()))
      if (stop_session_terminal(terminals(), s.id)) stopped.push_back(s.id);
    (void)eventually([&] {
      for (const std::string& id : stopped)
        if (const auto s = find_session(registry(), id); s && s->live) return false;
      return true;
    });
  }

  SessionTables& tables() { return *context->session_tables; }
  SessionRegistry& registry() { return *context->sessions; }
  TerminalRegistry& terminals() { return *context->terminals; }

  std::size_t changes() const { return *sessions_changed; }

  // The event log's lines as JSON, oldest first.
  std::vector<nlohmann::json> events() {
    std::vector<nlohmann::json> lines;
    const auto file = dir / "data" / "events.jsonl";
    if (!std::filesystem::exists(file)) return lines;
    std::istringstream in(morvik::testing::read_file(file));
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
  }
  std::vector<nlohmann::json> events_of_kind(std::string_view kind) {
    std::vector<nlohmann::json> found;
    for (auto& e : events())
      if (e["kind"] == kind) found.push_back(e);
    return found;
  }

  bool ended(const std::string& id) {
    return eventually([&] {
      const auto s = find_session(registry(), id);
      return s && !s->live;
    });
  }

  // Adds `s` to the registry and runs the scripted claude for it in a real 24×80 terminal, playing
  // `scenario`; the run it logged.
  morvik::testing::FakeAgentRun run_scripted_claude(const Session& s, const std::string& scenario) {
    context->sessions->lock_anyway()->push_back(s);
    const auto file = dir / (s.id + ".scenario");
    morvik::testing::write_file(file, scenario);
    SessionEndContext end;
    end.session_id = s.id;
    end.role = s.role;
    end.agent = s.agent;
    end.terminals = context->terminals;
    end.mark_ended = [sessions = context->sessions, id = s.id](std::optional<int> code) {
      mark_session_ended(*sessions, id, code);
    };
    TerminalLaunch launch;
    launch.command = {
        "/bin/sh",
        {"-c", "FAKE_AGENT_SCENARIO='" + file.string() + "' exec '" + (agents.bin() / "claude").string() + "'"},
        dir.path(),
        {}};
    launch.size = {24, 80};
    EXPECT_TRUE(start_terminal(launch, std::move(end)));
    EXPECT_TRUE(eventually([&] { return !agents.runs().empty(); }));
    return agents.runs().back();
  }

  morvik::testing::TempDir dir;
  morvik::testing::FakeAgents agents;
  ScopedEnv path{"PATH", agents.path_value()};
  std::shared_ptr<Emitter> emitter = std::make_shared<Emitter>();
  std::shared_ptr<SessionsContext> context;
  std::shared_ptr<std::atomic<std::size_t>> sessions_changed = std::make_shared<std::atomic<std::size_t>>(0);
};

}  // namespace morvik::ide::test
