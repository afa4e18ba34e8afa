/*
 * Works out which session each agent or orchestrator reports to, and builds the list of those
 * under one asked session. team_of copies the sessions, projects and board items, gathers sets of
 * waiting, landed and paused ids, then keeps the sessions for which reports_to gives the asked id.
 * reports_to and current_work_item work only on the lists passed to them, so one call judges every
 * session against the same copies. The command at the end takes BoardReach from its context and
 * hands over to team_of.
 */
#include "ide/board/team_view.hpp"

#include <set>
#include <unordered_set>

#include "common/fs/paths.hpp"
#include "common/json/read.hpp"
#include "ide/board/board_ops.hpp"
#include "ide/board/board_reach.hpp"
#include "ide/command/registry.hpp"
#include "ide/events/event_log.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/sessions/conduct.hpp"

namespace morvik::ide {
namespace {

// An empty level equals no level, so a session without one fails this test whatever is asked.
bool orchestrator_at(const Session& s, OrchestratorLevel level) {
  return s.role == SessionRole::orchestrator && s.level == level;
}
// A project orchestrator, or one without a level.
bool project_orchestrator(const Session& s) {
  return s.role == SessionRole::orchestrator && (!s.level || *s.level == OrchestratorLevel::project);
}

// The first project with a repository at `path`.
const Project* project_holding(const std::vector<Project>& projects, std::string_view path) {
  for (const Project& project : projects) {
    for (const Repository& r : project.repositories) {
      // Paths are compared by key rather than as text, so "/src/api/" finds "/src/api". The
      // pointer returned leads into the caller's list and lasts only as long as that list.
      if (fs::same_path_key(r.path, path)) return &project;
    }
  }
  return nullptr;
}

// The order of the list decides between several matches: with two live main orchestrators, the
// earlier one is chosen each time.
std::optional<std::string> first_live(const std::vector<Session>& sessions, const auto& wanted) {
  for (const Session& s : sessions) {
    if (s.live && wanted(s)) return s.id;
  }
  return std::nullopt;
}

}  // namespace

bool has_live_repository_orchestrator(const std::vector<Session>& sessions, std::string_view path) {
  for (const Session& s : sessions) {
    if (s.live && orchestrator_at(s, OrchestratorLevel::repository) && fs::same_path_key(s.repo_path, path))
      return true;
  }
  return false;
}

// Orchestrators go up one level: repository to project, project to main, main to no one. An agent
// goes first to a live opener that still fits its repository, then to the live repository
// orchestrator there, then to the live orchestrator of the project that lists the repository.
// Other roles get no answer. A missing superior is not skipped over: a repository orchestrator
// whose project has no live orchestrator reports to no one, even if a main one is live.
std::optional<std::string> reports_to(const Session& x, const std::vector<Session>& sessions,
                                      const std::vector<Project>& projects) {
  const auto project_orchestrator_of = [&](const std::string& project) {
    return first_live(sessions, [&](const Session& s) { return project_orchestrator(s) && s.project == project; });
  };
  const auto repository_orchestrator_of = [&](std::string_view path) {
    return first_live(sessions, [&](const Session& s) {
      return orchestrator_at(s, OrchestratorLevel::repository) && fs::same_path_key(s.repo_path, path);
    });
  };
  if (x.role == SessionRole::orchestrator) {
    if (x.level == OrchestratorLevel::main) return std::nullopt;
    if (x.level == OrchestratorLevel::repository) {
      // The session's own project comes first; the project list is asked only when it names none.
      std::optional<std::string> project = x.project;
      if (!project) {
        if (const Project* holder = project_holding(projects, x.repo_path)) project = holder->name;
      }
      if (!project) return std::nullopt;
      return project_orchestrator_of(*project);
    }
    // Project orchestrators and those without a level both arrive here.
    return first_live(sessions, [](const Session& s) { return orchestrator_at(s, OrchestratorLevel::main); });
  }
  if (x.role != SessionRole::agent) return std::nullopt;
  const Project* holder = project_holding(projects, x.repo_path);
  if (x.opened_by) {
    const Session* opener = nullptr;
    for (const Session& s : sessions) {
      if (s.id == *x.opened_by) {
        opener = &s;
        break;
      }
    }
    // A stopped opener, one no longer in the list, or the session itself does not count, and the
    // search goes on below.
    if (opener && opener->live && opener->id != x.id) {
      // This matters when two live orchestrators share a repository: the helper stays with the one
      // that opened it, not with the first in the list.
      if (orchestrator_at(*opener, OrchestratorLevel::repository) && fs::same_path_key(opener->repo_path, x.repo_path))
        return opener->id;
      // A project orchestrator keeps a helper it opened only while no repository orchestrator is
      // live there. If p opens h in /src/api and r is live on /src/api, this fails and the next
      // step answers r.
      if (project_orchestrator(*opener) && holder && opener->project == holder->name &&
          !has_live_repository_orchestrator(sessions, x.repo_path))
        return opener->id;
    }
  }
  if (auto repository = repository_orchestrator_of(x.repo_path)) return repository;
  if (holder) return project_orchestrator_of(holder->name);
  return std::nullopt;
}

std::optional<BoardItem> current_work_item(std::string_view session, const std::vector<BoardItem>& items) {
  const BoardItem* best = nullptr;
  for (const BoardItem& item : items) {
    // An item in the done group is passed over even if it changed last, so finishing one brings
    // back the latest open one.
    if (!item.owner || item.owner->session != session || item.group == ItemGroup::done) continue;
    // Later on the board wins a tie, so equal keys replace.
    if (!best || item.changed_at > best->changed_at ||
        (item.changed_at == best->changed_at && item.created_at >= best->created_at))
      best = &item;
  }
  if (!best) return std::nullopt;
  return *best;
}

// Only the project list can turn the answer into an error. The inbox, events, conduct and board
// may be null and then add nothing, but reach.sessions must be set, as it is read without a check.
std::expected<std::vector<TeamMember>, std::string> team_of(const BoardReach& reach, std::string_view asked) {
  const std::vector<Session> sessions = sessions_snapshot(*reach.sessions);
  if (!reach.projects) return std::unexpected(std::string(k_project_list_unavailable));
  const auto listed = reach.projects->projects_snapshot();
  if (!listed) return std::unexpected(listed.error());
  const std::vector<Project>& projects = *listed;

  std::unordered_set<std::string> waiting;
  if (reach.inbox) {
    if (auto cards = reach.inbox->cards.lock()) {
      for (const Stored& card : **cards) {
        // One card with no answer, or with an empty one, is enough to mark its sender as waiting.
        if (!card.answer || card.answer->empty()) waiting.insert(card.from_session);
      }
    }
  }
  std::unordered_set<std::string> landed;
  if (reach.events) {
    for (const Event& event : events_since(*reach.events, 0)) {
      if (event.kind == "landed" && event.session) landed.insert(*event.session);
    }
  }
  std::set<std::string> paused_projects;
  if (reach.conduct) {
    if (auto paused = reach.conduct->paused.lock()) {
      for (const auto& [project, pause] : **paused) paused_projects.insert(project);
    }
  }
  std::unordered_set<std::string> paused;
  for (const Session& s : sessions) {
    // A pause reaches orchestrators through the project they name, and other sessions through the
    // repository they work in. An orchestrator that names no project is therefore not paused, even
    // if its repo_path lies in a paused project.
    if (s.role == SessionRole::orchestrator) {
      if (s.project && paused_projects.contains(*s.project)) paused.insert(s.id);
      continue;
    }
    for (const Project& project : projects) {
      if (!paused_projects.contains(project.name)) continue;
      for (const Repository& r : project.repositories) {
        if (fs::same_path_key(r.path, s.repo_path)) paused.insert(s.id);
      }
    }
  }
  const std::vector<BoardItem> items = reach.board ? board_snapshot(*reach.board) : std::vector<BoardItem>{};

  std::vector<TeamMember> team;
  for (const Session& x : sessions) {
    if (x.id == asked || (x.role != SessionRole::agent && x.role != SessionRole::orchestrator)) continue;
    const auto current = current_work_item(x.id, items);
    // An ended session stays listed only while it still owns an item outside done.
    if (!x.live && !current) continue;
    // An empty answer differs from any asked id, even an empty one, so sessions that report to no
    // one drop out here.
    if (reports_to(x, sessions, projects) != asked) continue;
    TeamMember member{.session = x.id,
                      .label = x.label,
                      .role = x.role,
                      .level = x.level,
                      .reports_to = std::string(asked),
                      .project = x.project};
    if (!member.project) {
      if (const Project* holder = project_holding(projects, x.repo_path)) member.project = holder->name;
    }
    const bool seat_without_repository = x.role == SessionRole::orchestrator &&
                                         (x.level == OrchestratorLevel::main || x.level == OrchestratorLevel::project);
    if (!seat_without_repository) member.repository = x.repo_path;
    // The order of these tests is the priority. An unanswered card wins even for an ended session;
    // a pause hides the status of the item, so a live helper with a blocked item shows Paused. An
    // ended session shows Landed or Stopped, not the status of the item it still owns.
    if (waiting.contains(x.id))
      member.status = ItemStatus::needs_you;
    else if (x.live && paused.contains(x.id))
      member.status = ItemStatus::paused;
    else if (x.live && current)
      member.status = current->status;
    else if (x.live)
      member.status = ItemStatus::quiet;
    else
      member.status = landed.contains(x.id) ? ItemStatus::landed : ItemStatus::stopped;
    member.live = x.live;
    if (current) member.current = CurrentWork{current->id, current->title};
    if (orchestrator_at(x, OrchestratorLevel::repository)) {
      // Helpers are counted by the same rule that builds the team, so the number matches the live
      // agents listed when this orchestrator is asked about. Ended helpers can be listed but are
      // not counted.
      std::uint32_t helpers = 0;
      for (const Session& s : sessions) {
        if (s.live && s.role == SessionRole::agent && reports_to(s, sessions, projects) == x.id) ++helpers;
      }
      member.agents = helpers;
    }
    team.push_back(std::move(member));
  }
  return team;
}

// The codec is built on the first call and kept for the life of the program, so the returned
// reference stays valid.
const json::Record<CurrentWork>& json_codec(json::Tag<CurrentWork>) {
  static const auto codec =
      json::Record<CurrentWork>("CurrentWork").field("id", &CurrentWork::id).field("title", &CurrentWork::title);
  return codec;
}

// The quoted names are the keys readers of the JSON see, so renaming a member need not change
// them. Optional members without a value are written as null.
const json::Record<TeamMember>& json_codec(json::Tag<TeamMember>) {
  static const auto codec = json::Record<TeamMember>("TeamMember")
                                .field("session", &TeamMember::session)
                                .field("label", &TeamMember::label)
                                .field("role", &TeamMember::role)
                                .field("level", &TeamMember::level)
                                .field("reportsTo", &TeamMember::reports_to)
                                .field("project", &TeamMember::project)
                                .field("repository", &TeamMember::repository)
                                .field("status", &TeamMember::status)
                                .field("live", &TeamMember::live)
                                .field("current", &TeamMember::current)
                                .field("agents", &TeamMember::agents);
  return codec;
}

namespace {

struct TeamArgs {
  std::string session;
};
const json::Record<TeamArgs>& json_codec(json::Tag<TeamArgs>) {
  static const auto codec = json::Record<TeamArgs>("TeamArgs").field("session", &TeamArgs::session);
  return codec;
}

// An id that no one reports to, known or not, gives an empty list rather than an error.
std::expected<std::vector<TeamMember>, std::string> team(const TeamArgs& a, CommandContext& ctx) {
  auto reach = ctx.state<BoardReach>();
  if (!reach) return std::unexpected(std::string(k_not_built_yet));
  return team_of(*reach, a.session);
}

}  // namespace

void register_team_commands(CommandRegistry& commands) { commands.add("team_of", team); }

}  // namespace morvik::ide
