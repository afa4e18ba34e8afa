#pragma once
// Goals: work one orchestrator hands to the orchestrator below it, kept in `goals.json` in the data
// folder until that orchestrator is live, then delivered to it as one message.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fwd.hpp"
#include "ide/agents/session_record.hpp"
#include "ide/inbox/delivery.hpp"
#include "ide/sessions/session_registry.hpp"

namespace morvik::ide {

class CommandRegistry;

struct Goal {
  std::string id;  // "g-" and a number
  std::uint64_t at = 0;
  std::string from;         // the filing session's id
  std::string from_signed;  // its label and id in parentheses
  std::string project;
  std::optional<std::string> repository;  // none: the goal is for the project's orchestrator
  std::string title;
  std::string done_when;
  std::optional<std::string> delivered_to;
  std::optional<std::uint64_t> delivered_at;
  bool operator==(const Goal&) const = default;
};
const json::Record<Goal>& json_codec(json::Tag<Goal>);

// The goals lock: whoever reads, changes and saves the goals holds it from the read to the save.
std::mutex& goals_lock();
// Whether goals.json may hold goals not yet delivered: true at start, raised after a goal is filed,
// and set by each delivery pass to whether any goal is still waiting. Written only under the goals
// lock; read without it (a stale read only delays the next pass).
std::atomic<bool>& goals_waiting();

// `goals.json` in the data folder; a missing, unreadable or malformed file reads as no goals.
std::vector<Goal> read_goals(const std::filesystem::path& data_folder);
// Writes the list pretty-printed (a file there that does not read is kept aside first, and without
// that nothing is written). Fails with "the goals could not be kept ({error})".
std::expected<void, std::string> save_goals(const std::filesystem::path& data_folder, const std::vector<Goal>& goals);

// The first live orchestrator, in registry order, in the seat the goal is for.
std::optional<Session> orchestrator_session_for_goal(SessionRegistry& sessions, const Goal& goal);

// Delivers the goal's message to the session through `send` and marks the goal delivered (not
// saved).
std::expected<Delivery, std::string> deliver_goal(const SendToSession& send, Goal& goal, const Session& session);

// What a delivery pass reaches: the data folder that keeps goals.json, the session list, and the
// road words take to a session.
struct GoalsReach {
  std::filesystem::path data_folder;
  std::shared_ptr<SessionRegistry> sessions;
  SendToSession send;
};

// One delivery pass under the goals lock: every undelivered goal whose orchestrator is live now is
// delivered, in file order; the list is saved when any was (a failed save is dropped, and the
// goals stay marked as waiting), and the waiting flag is set to whether any goal still waits.
// Answers how many were delivered. Blocks while it delivers.
std::size_t deliver_waiting_goals(const GoalsReach& reach);

// The project's goals, exactly as named, newest first.
std::vector<Goal> goals_of_project(const std::filesystem::path& data_folder, std::string_view project);

// Fills goals_list.
void register_goals_commands(CommandRegistry& commands);

}  // namespace morvik::ide
