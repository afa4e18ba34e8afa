#pragma once
// Who reports to whom, worked out afresh on every call from the session registry, the project list,
// the inbox, the event log, the paused teams and the board; nothing is stored. Each store is read
// through its own copy, one lock at a time, and nothing is held while the answer is made.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fwd.hpp"
#include "ide/agents/session_record.hpp"
#include "ide/board/board_item.hpp"
#include "ide/projects/projects_file.hpp"

namespace morvik::ide {

struct BoardReach;
class CommandRegistry;

struct CurrentWork {
  std::string id;
  std::string title;
  bool operator==(const CurrentWork&) const = default;
};

struct TeamMember {
  std::string session;
  std::string label;
  SessionRole role = SessionRole::agent;
  std::optional<OrchestratorLevel> level;
  std::string reports_to;
  std::optional<std::string> project;
  std::optional<std::string> repository;
  ItemStatus status = ItemStatus::quiet;
  bool live = false;
  std::optional<CurrentWork> current;
  std::optional<std::uint32_t> agents;
  bool operator==(const TeamMember&) const = default;
};

// The id of the session `session` reports to, from the registry's list and the project list.
std::optional<std::string> reports_to(const Session& session, const std::vector<Session>& sessions,
                                      const std::vector<Project>& projects);

// The item the session is on: among the items it owns outside "done", the latest changed (then the
// latest made, then the later on the board).
std::optional<BoardItem> current_work_item(std::string_view session, const std::vector<BoardItem>& items);

// Whether a live repository orchestrator works on the repository at `path`.
bool has_live_repository_orchestrator(const std::vector<Session>& sessions, std::string_view path);

// The team of `session`: the agents and orchestrators that report to it, in registry order.
std::expected<std::vector<TeamMember>, std::string> team_of(const BoardReach& reach, std::string_view session);

// session, label, role, level, reportsTo, project, repository, status, live, current, agents.
const json::Record<TeamMember>& json_codec(json::Tag<TeamMember>);
const json::Record<CurrentWork>& json_codec(json::Tag<CurrentWork>);

// Fills team_of.
void register_team_commands(CommandRegistry& commands);

}  // namespace morvik::ide
