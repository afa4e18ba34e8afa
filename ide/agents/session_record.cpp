/*
 * Gives the session types their JSON words and fields, and works out from a session's role, level,
 * project and repository path which seat it holds and what it may see. sessions_share_scope builds
 * on projects_in_scope and is_main_orchestrator, so a change to either moves the rule for who
 * looks after whom. Repository paths are compared by path key, project names exactly. An
 * orchestrator without a level counts as a project's throughout.
 */
#include "ide/agents/session_record.hpp"

#include "common/fs/paths.hpp"
#include "common/json/read.hpp"

namespace morvik::ide {

const json::Words<AgentKind>& json_codec(json::Tag<AgentKind>) {
  // The table's order is also the order in which a refusal lists the accepted words.
  static const json::Words<AgentKind> codec("AgentKind", {{"claude", AgentKind::claude},
                                                          {"codex", AgentKind::codex},
                                                          {"gemini", AgentKind::gemini},
                                                          {"shell", AgentKind::shell}});
  return codec;
}

const json::Words<SessionRole>& json_codec(json::Tag<SessionRole>) {
  static const json::Words<SessionRole> codec("SessionRole", {{"agent", SessionRole::agent},
                                                              {"orchestrator", SessionRole::orchestrator},
                                                              {"service", SessionRole::service},
                                                              {"terminal", SessionRole::terminal},
                                                              {"reader", SessionRole::reader}});
  return codec;
}

const json::Words<OrchestratorLevel>& json_codec(json::Tag<OrchestratorLevel>) {
  static const json::Words<OrchestratorLevel> codec("OrchestratorLevel",
                                                    {{"main", OrchestratorLevel::main},
                                                     {"project", OrchestratorLevel::project},
                                                     {"repository", OrchestratorLevel::repository}});
  return codec;
}

const json::Words<SessionEnd>& json_codec(json::Tag<SessionEnd>) {
  // The words are spelled apart from the enumerators: `machine_care` is written "machine-care" and
  // `still_running` "still-running".
  static const json::Words<SessionEnd> codec("SessionEnd", {{"person", SessionEnd::person},
                                                            {"machine-care", SessionEnd::machine_care},
                                                            {"closing", SessionEnd::closing},
                                                            {"start", SessionEnd::start},
                                                            {"still-running", SessionEnd::still_running}});
  return codec;
}

// The view: the record's fields in the interface's order. The key is deliberately not a field.
const json::Record<Session>& json_codec(json::Tag<Session>) {
  // Keys are written in the order of these calls. An absent `endedBy` is left out, while the other
  // absent optionals are written as null. A new member of Session stays unseen by the interface
  // until it gets a line here.
  static const auto codec = json::Record<Session>("SessionView")
                                .field("id", &Session::id)
                                .field("role", &Session::role)
                                .field("project", &Session::project, json::optional)
                                .field("repoPath", &Session::repo_path)
                                .field("repoName", &Session::repo_name)
                                .field("agent", &Session::agent)
                                .field("label", &Session::label)
                                .field("cwd", &Session::cwd)
                                .field("branch", &Session::branch, json::optional)
                                .field("worktree", &Session::worktree)
                                .field("startedAt", &Session::started_at)
                                .field("live", &Session::live)
                                .field("exitCode", &Session::exit_code, json::optional)
                                .field("level", &Session::level, json::optional)
                                .field("openedBy", &Session::opened_by, json::optional)
                                .field("accounts", &Session::accounts)
                                .field("endedBy", &Session::ended_by, json::optional | json::omit_empty);
  return codec;
}

const json::Record<QueuedWords>& json_codec(json::Tag<QueuedWords>) {
  static const auto codec = json::Record<QueuedWords>("QueuedWords")
                                .field("from", &QueuedWords::from)
                                .field("text", &QueuedWords::text)
                                .field("at", &QueuedWords::at);
  return codec;
}

std::optional<Seat> orchestrator_seat_of_session(const Session& session) {
  if (session.role != SessionRole::orchestrator) return std::nullopt;
  // The role is checked first because a level may be set on a session of another role, and that
  // must not yield a seat.
  switch (session.level.value_or(OrchestratorLevel::project)) {
    case OrchestratorLevel::main:
      // The main seat drops the session's project, so main seats compare equal whatever project
      // the session was opened with.
      return Seat{OrchestratorLevel::main, std::nullopt, std::nullopt};
    case OrchestratorLevel::repository:
      // The path key makes spellings of one folder give the same seat: "/src//Shop/" and
      // "/src/Shop" both yield "/src/Shop". A missing project is allowed here, unlike for a
      // project's seat.
      return Seat{OrchestratorLevel::repository, session.project, fs::path_key(session.repo_path)};
    case OrchestratorLevel::project:
      break;
  }
  if (!session.project) return std::nullopt;
  return Seat{OrchestratorLevel::project, session.project, std::nullopt};
}

std::string actor_label(std::string_view label) {
  std::string text(label);
  constexpr std::string_view dot = " \u00b7 ";
  // The search resumes just past the two bytes put in, so it never rescans its own output and
  // always ends. "Codex · Work" becomes "Codex: Work"; a dot without a space on both sides stays.
  for (std::size_t at = 0; (at = text.find(dot, at)) != std::string::npos; at += 2) text.replace(at, dot.size(), ": ");
  return text;
}

// Takes the list by value so that kept projects can be moved out of it instead of copied.
std::vector<Project> projects_in_scope(std::vector<Project> projects, const Session& session) {
  std::vector<Project> kept;
  // Only an orchestrator has a seat; without a level it sits at its project's.
  const bool orchestrator = session.role == SessionRole::orchestrator;
  for (Project& project : projects) {
    bool keep = false;
    if (!orchestrator) {
      const std::string key = fs::path_key(session.repo_path);
      // Once one repository matches, `keep ||` skips working out further path keys.
      for (const Repository& repository : project.repositories) keep = keep || fs::path_key(repository.path) == key;
    } else if (session.level == OrchestratorLevel::main) {
      keep = true;
    } else {
      // An orchestrator with neither level nor project ends here and sees nothing, since the name
      // is only compared when there is one.
      keep = session.project && *session.project == project.name;
    }
    if (keep) kept.push_back(std::move(project));
  }
  return kept;
}

bool is_main_orchestrator(const Session& session) {
  return session.role == SessionRole::orchestrator && session.level == OrchestratorLevel::main;
}

// Scope is by whole project: with /src/a and /src/b both in Shop, a helper in /src/a shares scope
// with one in /src/b. A helper whose folder is in no project shares only with itself and the main
// orchestrator.
bool sessions_share_scope(const std::vector<Project>& projects, const Session& caller, const Session& target) {
  if (caller.id == target.id || is_main_orchestrator(caller) || is_main_orchestrator(target)) return true;
  for (const Project& project : projects_in_scope(projects, caller)) {
    // A target without a project never equals a name, so an empty optional cannot match by
    // accident.
    if (target.role == SessionRole::orchestrator && target.project == project.name) return true;
    for (const Repository& repository : project.repositories) {
      if (fs::same_path_key(target.repo_path, repository.path)) return true;
    }
  }
  return false;
}

}  // namespace morvik::ide
