#pragma once
// For the tests that drive the structured route through its commands: the route's commands over a
// state of their own, as start-up registers them, and the stop of every session a test started.

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "ide/c2/c2_payload.hpp"
#include "ide/c2/c2_state.hpp"
#include "ide/c2/permission_answers.hpp"
#include "ide/c2/session_control.hpp"
#include "ide/c2/session_messages.hpp"
#include "ide/c2/session_start.hpp"
#include "ide/command/registry.hpp"
#include "ide/state/events.hpp"

namespace morvik::ide::test {

struct C2CommandRig {
  // The route's sessions make their worktrees in `worktrees`.
  explicit C2CommandRig(const std::filesystem::path& worktrees) {
    register_session_start_commands(commands);
    register_session_control_commands(commands);
    register_session_message_commands(commands);
    register_permission_answer_commands(commands);
    c2 = std::make_shared<C2State>(worktrees, emit_c2_event(emitter, {}));
    states->add(c2);
  }

  // The command's answer read as JSON, or its failure.
  std::expected<nlohmann::ordered_json, std::string> call(std::string_view name, const nlohmann::ordered_json& args) {
    auto answer = commands.call(name, args.dump(), ctx);
    if (!answer) return std::unexpected(answer.error());
    return nlohmann::ordered_json::parse(*answer);
  }

  // Stops every session, each given `grace` to end, and waits up to `wait` for each to journal
  // its exit, so that their last events are heard before the test goes.
  void stop_all(std::chrono::milliseconds grace, std::chrono::milliseconds wait) {
    std::vector<std::shared_ptr<StructuredSession>> sessions;
    for (const auto& [id, session] : *c2->sessions.lock_anyway()) sessions.push_back(session);
    for (const auto& session : sessions) {
      (void)c2_stop(session, grace);
      std::unique_lock hold(session->journal_lock);
      session->journal_changed.wait_for(hold, wait, [&] {
        return !session->journal.empty() && nlohmann::ordered_json::parse(session->journal.back())["kind"] == "exited";
      });
    }
  }

  std::shared_ptr<StateRegistry> states = std::make_shared<StateRegistry>();
  std::shared_ptr<Emitter> emitter = std::make_shared<Emitter>();
  CommandList commands;
  CommandContext ctx{"main", states, emitter, nullptr};
  std::shared_ptr<C2State> c2;
};

}  // namespace morvik::ide::test
