#pragma once
// Helpers for the terminal tests: a listener that collects stream events, and a set of registries
// and logs to launch real terminals into.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/terminal/terminal_end.hpp"
#include "ide/terminal/terminal_launch.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide::test {

// Collects the JSON messages sent to it; can be closed to make its sends fail.
class Listener {
 public:
  TerminalChannel channel() {
    return [this](const std::string& json) -> std::expected<void, std::string> {
      std::lock_guard lock(mutex_);
      if (closed_) return std::unexpected(std::string("closed"));
      messages_.push_back(nlohmann::json::parse(json));
      changed_.notify_all();
      return {};
    };
  }
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  std::vector<nlohmann::json> messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  // Waits (at most 10 s) until `done` holds for the messages so far; false on time-out.
  template <class Done>
  bool wait_for(Done done) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return done(messages_); });
  }
  bool wait_for_exit() {
    return wait_for([](const auto& m) { return !m.empty() && m.back()["kind"] == "exit"; });
  }
  // Everything sent as "output" and "replay", joined.
  static std::string joined(const std::vector<nlohmann::json>& messages) {
    std::string out;
    for (const auto& m : messages) {
      if (m["kind"] != "exit") out += m["data"].get<std::string>();
    }
    return out;
  }
  std::string text() {
    std::lock_guard lock(mutex_);
    return joined(messages_);
  }
  std::size_t count(std::string_view kind) {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& m : messages_) n += m["kind"] == kind;
    return n;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<nlohmann::json> messages_;
  bool closed_ = false;
};

// Waits (at most 10 s) until the scripted agent in the session's terminal has taken it raw for its
// `keys` step (it sets its title then), so that what is typed from now on reaches it as it is.
inline bool wait_for_raw_keys(TerminalRegistry& terminals, std::string_view id) {
  for (int i = 0; i < 1000; ++i) {
    if (const auto screen = find_terminal(terminals, id)) {
      auto held = (*screen)->lock_anyway();
      for (const ReplayPiece& piece : held->replay) {
        if (piece.event.find(R"(\u001b]0;keys\u0007)") != std::string::npos) return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Registries and logs for launching terminals, with a wall clock the test sets. Its terminals end
// with it: each exit-waiting thread reads the rig's clock and writes to its logs, so the rig stops
// what still runs and waits until every end has been noted before anything of it is gone.
struct Rig {
  Rig() = default;
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;
  ~Rig() {
    // The listeners may belong to the test and be gone already; the ends are not sent to them.
    for (const SharedScreen& screen : launched) {
      auto held = screen->lock_anyway();
      held->main_listener.reset();
      held->watchers.clear();
    }
    for (const std::string& id : launched_ids) (void)stop_session_terminal(*terminals, id);
    for (const SharedScreen& screen : launched) {
      for (int i = 0; !screen->lock_anyway()->exit_status.ended; ++i) {
        if (i == 2000) ADD_FAILURE() << "a terminal of the rig has not ended 20 s after it was stopped";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
  }

  morvik::testing::TempDir dir;
  std::shared_ptr<TerminalRegistry> terminals = std::make_shared<TerminalRegistry>();
  std::shared_ptr<SessionRegistry> sessions = std::make_shared<SessionRegistry>();
  std::shared_ptr<EventLog> events = std::make_shared<EventLog>(dir / "events.jsonl");
  std::shared_ptr<DiagnosticsLog> diagnostics = std::make_shared<DiagnosticsLog>(dir / "diagnostics" / "log.jsonl");
  ManualClock clock{std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000))};
  std::int64_t now() const { return static_cast<std::int64_t>(unix_seconds(clock.wall_now())); }

  // Launches `script` under /bin/sh in a terminal for a new session record.
  std::expected<std::uint32_t, std::string> launch(const std::string& id, const std::string& script,
                                                   TerminalChannel channel, SessionRole role = SessionRole::terminal,
                                                   AgentKind agent = AgentKind::shell, std::int64_t started_at = 0) {
    Session record;
    record.id = id;
    record.role = role;
    record.agent = agent;
    record.label = "Shell · " + id;
    record.repo_path = dir.path().string();
    record.started_at = static_cast<std::uint64_t>(started_at != 0 ? started_at : now());
    sessions->lock_anyway()->push_back(record);
    SessionEndContext end;
    end.session_id = id;
    end.started_at = static_cast<std::int64_t>(record.started_at);
    end.role = role;
    end.agent = agent;
    end.terminals = terminals;
    end.mark_ended = [sessions = sessions, id](std::optional<int> code) { mark_session_ended(*sessions, id, code); };
    end.ended_event = prepare_session_ended_event(record);
    end.event_log = events;
    end.diagnostics = diagnostics;
    end.change_notice = [] {};
    end.clock = &clock;
    TerminalLaunch launch;
    launch.command = {"/bin/sh", {"-c", script}, dir.path(), {}};
    launch.size = {24, 80};
    launch.channel = std::move(channel);
    auto started = start_terminal(launch, std::move(end));
    if (started) {
      launched_ids.push_back(id);
      if (auto screen = find_terminal(*terminals, id)) launched.push_back(std::move(*screen));
    }
    if (!started) return std::unexpected(std::move(started.error()));
    return started->pid;
  }

  std::vector<std::string> launched_ids;
  std::vector<SharedScreen> launched;
};

}  // namespace morvik::ide::test
