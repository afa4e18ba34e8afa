/*
 * Gathers what a caller may see of one project into a ProjectMap and defines how that map is
 * written as JSON. build_project_map drives everything: it asks git about each repository, sorts
 * the visible sessions into running and stopped, then adds the main orchestrator, recent changes,
 * waivers and goals through one helper each. The helpers get their sources from ProjectMapReach,
 * and a null source gives an empty part, not a failure. The json_codec functions bind the Map
 * types to their keys, with the nested ones written through their own codecs.
 */
#include "ide/permissions/project_map.hpp"

#include <algorithm>
#include <system_error>

#include "common/clock.hpp"
#include "common/fs/paths.hpp"
#include "common/json/read.hpp"
#include "ide/board/goals.hpp"
#include "ide/git/git.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/permissions/policy.hpp"
#include "ide/projects/projects_context.hpp"
#include "ide/sessions/session_models.hpp"
#include "ide/sessions/session_scope.hpp"

namespace morvik::ide {
namespace {

// When there are more, the oldest are dropped.
constexpr std::size_t k_recent_changes_shown = 10;

// Compares through fs::same_path_key and not as plain text, so a session recorded under "api/"
// still matches the repository "api".
bool names_a_repository_of(const Project& project, std::string_view path) {
  return std::ranges::any_of(project.repositories,
                             [&](const Repository& r) { return fs::same_path_key(path, r.path); });
}

// Neither lookup can make the map fail: a failing git leaves the branch as none, and a failing
// folder check leaves has_brain false.
MapRepository map_repository(const Repository& repository) {
  MapRepository entry{.name = repository.name, .path = repository.path};
  // On a detached head symbolic-ref exits with an error, and -q keeps it from printing a message,
  // so the branch stays none. On a branch, --short gives "main" and not "refs/heads/main".
  if (auto branch = run_git(repository.path, {"symbolic-ref", "--short", "-q", "HEAD"}); branch && !branch->empty())
    entry.branch = std::move(*branch);
  // Taking an error code selects the overload that returns false for a folder that cannot be
  // examined, where the other one would throw.
  std::error_code error;
  entry.has_brain = std::filesystem::is_directory(std::filesystem::path(repository.path) / ".ai", error);
  return entry;
}

// Orchestrators belong by project name and all other sessions by the folder of their repository.
// An orchestrator of another project is therefore left out even if its folder lies in this one.
// Main orchestrators never belong here; they have their own entry in the map.
bool belongs_to(const Session& session, const Project& project) {
  if (session.role == SessionRole::orchestrator)
    return session.project == project.name && !is_main_orchestrator(session);
  return names_a_repository_of(project, session.repo_path);
}

// Decides in a fixed order: the role first, then the kind chosen at start, then the label, then
// the agent. The first three roles and reader settle it at once; only an agent session goes on to
// the later steps.
std::string session_kind(const Session& session, const std::optional<SessionChoice>& choice) {
  switch (session.role) {
    case SessionRole::orchestrator:
      // An orchestrator without a recorded level counts as a project orchestrator.
      switch (session.level.value_or(OrchestratorLevel::project)) {
        case OrchestratorLevel::main:
          return "main orchestrator";
        case OrchestratorLevel::repository:
          return "repository orchestrator";
        case OrchestratorLevel::project:
          break;
      }
      return "project orchestrator";
    case SessionRole::service:
      return "service";
    case SessionRole::terminal:
      return "the person's shell";
    case SessionRole::reader:
      return "reader";
    case SessionRole::agent:
      break;
  }
  // No stored choice is treated like a chosen build, and both go on to the label and agent checks
  // below. A chosen build can thus still come out as "design" or "shell".
  switch (choice ? choice->kind : HelperKind::build) {
    case HelperKind::reader:
      return "reader";
    case HelperKind::design:
      return "design";
    case HelperKind::operations:
      return "operations";
    case HelperKind::build:
      break;
  }
  if (session.label.starts_with("Design \u00b7 ")) return "design";
  return session.agent == AgentKind::shell ? "shell" : "build";
}

// The choice is looked up by session id. Without model tables, or without an entry for the id,
// name and model reason are none and the kind rests on the session record alone.
MapSession map_session(const ProjectMapReach& reach, const Session& session, const Session& caller) {
  const auto choice = reach.models ? session_model_choice(*reach.models, session.id) : std::nullopt;
  return MapSession{.id = session.id,
                    .label = session.label,
                    .name = choice ? choice->name : std::nullopt,
                    .kind = session_kind(session, choice),
                    .model_reason = choice ? choice->model_reason : std::nullopt,
                    .role = session.role,
                    .agent = session.agent,
                    .repository = session.repo_name,
                    .branch = session.branch,
                    .works_in = session.cwd,
                    .running = session.live,
                    .you = session.id == caller.id};
}

// A live main orchestrator before an ended one; among equals the one started last, and of equal
// start times the later in the registry.
std::optional<MapMainOrchestrator> main_orchestrator(const std::vector<Session>& sessions, const Session& caller) {
  // Points into the caller's vector, which stays unchanged for the whole search; the result copies
  // what it needs.
  const Session* best = nullptr;
  for (const Session& s : sessions) {
    if (!is_main_orchestrator(s)) continue;
    // Pairs compare by live first and by start time second: a live session started at 50 beats an
    // ended one started at 100, since true is greater than false. Using >= and not > lets the
    // later of two equals win.
    if (!best || std::pair(s.live, s.started_at) >= std::pair(best->live, best->started_at)) best = &s;
  }
  if (!best) return std::nullopt;
  return MapMainOrchestrator{best->id, best->label, best->live, best->id == caller.id};
}

// Returns at most k_recent_changes_shown entries and keeps the order the store gives them in.
std::vector<MapChange> recent_changes(const ProjectMapReach& reach, const Project& project) {
  if (!reach.recent_changes) return {};
  std::vector<ProjectChange> changes = reach.recent_changes->of_project(project.name);
  // The size check is needed because end minus ten would lie before the beginning of a shorter
  // list. With 14 changes the first 4 are erased and numbers 5 to 14 remain.
  if (changes.size() > k_recent_changes_shown)
    changes.erase(changes.begin(), changes.end() - static_cast<std::ptrdiff_t>(k_recent_changes_shown));
  std::vector<MapChange> entries;
  for (ProjectChange& c : changes)
    entries.push_back({std::move(c.summary), std::move(c.who), c.approved ? "talk" : "hand", std::move(c.agent), c.at});
  return entries;
}

// Needs the inbox because a waiver alone proves nothing: it counts only through the answer on its
// card.
std::vector<MapWaiver> waivers_in_force(const ProjectMapReach& reach, const Project& project) {
  if (!reach.inbox) return {};
  // Read once, so that the test for being in force and the time left are worked out from the same
  // moment.
  const std::uint64_t now = now_secs();
  std::vector<MapWaiver> entries;
  for (Waiver& waiver : read_waivers(reach.data_folder)) {
    if (!names_a_repository_of(project, waiver.repository)) continue;
    // Stays none when the inbox has no card with this id, and waiver_in_force then says no.
    std::optional<WaiverCard> card;
    if (const auto found = find_inbox_card(*reach.inbox, waiver.card))
      card = WaiverCard{found->answer.value_or(""), found->answered_how, found->answered_at};
    // Must come before the next line: a waiver in force has a card with an answer time, so both
    // can be dereferenced, and its end lies after now, so the unsigned subtraction cannot wrap
    // around.
    if (!waiver_in_force(waiver, card, now)) continue;
    // Seconds left. The minutes are widened to 64 bits before the multiplication. A 30 minute
    // waiver answered 1741 seconds ago has 1800 - 1741 = 59 left.
    const std::uint64_t left = *card->answered_at + 60 * std::uint64_t{waiver.minutes} - now;
    // Adding 59 before dividing rounds up to whole minutes: 59 seconds give 118 / 60 = 1, and 61
    // give 120 / 60 = 2. A waiver in force therefore never shows 0 minutes.
    entries.push_back({std::move(waiver.id), std::move(waiver.session), std::move(waiver.label),
                       std::move(waiver.repository), std::move(waiver.acts), std::move(waiver.reason),
                       std::move(waiver.card), (left + 59) / 60});
  }
  return entries;
}

std::vector<MapGoal> project_goals(const ProjectMapReach& reach, const Project& project) {
  std::vector<MapGoal> entries;
  for (Goal& g : goals_of_project(reach.data_folder, project.name))
    entries.push_back({std::move(g.id), std::move(g.title), std::move(g.done_when), std::move(g.from),
                       std::move(g.repository), std::move(g.delivered_to)});
  return entries;
}

}  // namespace

// The codec is a function-local static: it is built on the first call, which C++ makes safe
// between threads, and the returned reference stays valid until the program ends. The other codecs
// below follow the same pattern.
const json::Record<MapRepository>& json_codec(json::Tag<MapRepository>) {
  static const auto codec = json::Record<MapRepository>("MapRepository")
                                .field("name", &MapRepository::name)
                                .field("path", &MapRepository::path)
                                .field("branch", &MapRepository::branch)
                                .field("hasBrain", &MapRepository::has_brain);
  return codec;
}

// Fields are written in the order they are listed here, and the keys are spelled apart from the
// members (works_in is "worksIn"). Changing either changes the text that agents read.
const json::Record<MapSession>& json_codec(json::Tag<MapSession>) {
  static const auto codec = json::Record<MapSession>("MapSession")
                                .field("id", &MapSession::id)
                                .field("label", &MapSession::label)
                                .field("name", &MapSession::name)
                                .field("kind", &MapSession::kind)
                                .field("modelReason", &MapSession::model_reason)
                                .field("role", &MapSession::role)
                                .field("agent", &MapSession::agent)
                                .field("repository", &MapSession::repository)
                                .field("branch", &MapSession::branch)
                                .field("worksIn", &MapSession::works_in)
                                .field("running", &MapSession::running)
                                .field("you", &MapSession::you);
  return codec;
}

const json::Record<MapMainOrchestrator>& json_codec(json::Tag<MapMainOrchestrator>) {
  static const auto codec = json::Record<MapMainOrchestrator>("MapMainOrchestrator")
                                .field("id", &MapMainOrchestrator::id)
                                .field("label", &MapMainOrchestrator::label)
                                .field("running", &MapMainOrchestrator::running)
                                .field("you", &MapMainOrchestrator::you);
  return codec;
}

const json::Record<MapChange>& json_codec(json::Tag<MapChange>) {
  static const auto codec = json::Record<MapChange>("MapChange")
                                .field("what", &MapChange::what)
                                .field("by", &MapChange::by)
                                .field("door", &MapChange::door)
                                .field("proposed", &MapChange::proposed)
                                .field("at", &MapChange::at);
  return codec;
}

const json::Record<MapWaiver>& json_codec(json::Tag<MapWaiver>) {
  static const auto codec = json::Record<MapWaiver>("MapWaiver")
                                .field("id", &MapWaiver::id)
                                .field("session", &MapWaiver::session)
                                .field("label", &MapWaiver::label)
                                .field("repository", &MapWaiver::repository)
                                .field("acts", &MapWaiver::acts)
                                .field("reason", &MapWaiver::reason)
                                .field("card", &MapWaiver::card)
                                .field("minutesLeft", &MapWaiver::minutes_left);
  return codec;
}

// An optional without a value is written as null and its key is kept, so a goal with no repository
// still has "repository":null.
const json::Record<MapGoal>& json_codec(json::Tag<MapGoal>) {
  static const auto codec = json::Record<MapGoal>("MapGoal")
                                .field("id", &MapGoal::id)
                                .field("title", &MapGoal::title)
                                .field("doneWhen", &MapGoal::done_when)
                                .field("from", &MapGoal::from)
                                .field("repository", &MapGoal::repository)
                                .field("deliveredTo", &MapGoal::delivered_to);
  return codec;
}

const json::Record<ProjectMap>& json_codec(json::Tag<ProjectMap>) {
  static const auto codec = json::Record<ProjectMap>("ProjectMap")
                                .field("project", &ProjectMap::project)
                                .field("repositories", &ProjectMap::repositories)
                                .field("sessions", &ProjectMap::sessions)
                                .field("stopped", &ProjectMap::stopped)
                                .field("mainOrchestrator", &ProjectMap::main_orchestrator)
                                .field("recentChanges", &ProjectMap::recent_changes)
                                .field("waivers", &ProjectMap::waivers)
                                .field("goals", &ProjectMap::goals);
  return codec;
}

// Sessions keep the order of the list they came in, within both the running and the stopped part.
ProjectMap build_project_map(const Project& project, const std::vector<Session>& sessions, const ProjectMapReach& reach,
                             const Session& caller) {
  ProjectMap map{.project = project.name};
  for (const Repository& repository : project.repositories) map.repositories.push_back(map_repository(repository));
  for (const Session& s : sessions) {
    // shares_scope is tested before it is called, since calling an empty std::function throws.
    // Unset, it hides nothing, and belongs_to alone decides.
    if ((reach.shares_scope && !reach.shares_scope(caller, s)) || !belongs_to(s, project)) continue;
    (s.live ? map.sessions : map.stopped).push_back(map_session(reach, s, caller));
  }
  // Gets the full list and not the filtered one, so a caller sees the main orchestrator even when
  // the scope rule hides every session of the project.
  map.main_orchestrator = main_orchestrator(sessions, caller);
  map.recent_changes = recent_changes(reach, project);
  map.waivers = waivers_in_force(reach, project);
  map.goals = project_goals(reach, project);
  return map;
}

}  // namespace morvik::ide
