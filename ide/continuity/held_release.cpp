/*
 * Lets the held sessions of one project go on with their work. The project's name is looked up
 * first, then its sessions are picked from a snapshot of the registry, and those that are held are
 * released one by one, each giving a line for the caller. The watch's memory is cleared once,
 * after the last release.
 */
#include "ide/continuity/held_release.hpp"

#include <algorithm>

#include "common/fs/paths.hpp"
#include "ide/continuity/continuity_reach.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/screens/away_hold.hpp"
#include "ide/screens/session_state_event.hpp"

namespace morvik::ide {
std::vector<Session> sessions_of_project(SessionRegistry& registry, const Project& project) {
  std::vector<Session> found;
  for (Session& s : sessions_snapshot(registry)) {
    bool belongs = false;
    if (s.role == SessionRole::orchestrator) {
      belongs = s.project && *s.project == project.name;
    } else if (s.role == SessionRole::agent) {
      // An agent is matched by folder, not by its `project` field. The path key lets "/w/shop/"
      // match "/w/shop".
      belongs = std::ranges::any_of(project.repositories,
                                    [&](const Repository& r) { return fs::same_path_key(s.repo_path, r.path); });
    }
    // `s` belongs to the snapshot, so moving it out leaves the registry untouched.
    if (belongs) found.push_back(std::move(s));
  }
  return found;
}

std::string release_held_session(const ContinuityReach& reach, const Session& session) {
  auto given = release_held_words(reach, session.id);
  // A refusal becomes the session's line and returns before the record, so the log holds no
  // "released" for words that were not given.
  if (!given) return std::move(given.error());
  const std::string n = std::to_string(*given);
  if (reach.events) {
    record_event(*reach.events, new_session_state_event(
                                    "released", session,
                                    session.label + " carries on; " + n + " message(s) kept for it were given to it.",
                                    "released", *given));
  }
  return session.label + ": carries on (" + n + " message(s) given)";
}

void forget_told_agent_states(const ContinuityReach& reach) {
  if (!reach.away) return;
  if (auto steps = reach.away->agent_steps.lock()) (*steps)->clear();
}

std::expected<std::vector<std::string>, std::string> release_held_sessions(const ContinuityReach& reach,
                                                                           std::string_view project) {
  auto found = find_project(reach.projects.get(), project);
  if (!found) return std::unexpected(std::move(found.error()));
  std::vector<std::string> lines;
  for (const Session& session : sessions_of_project(*reach.sessions, *found)) {
    // Checked at the session's turn, so one let go since the snapshot gets no line.
    if (is_held_back(reach, session.id)) lines.push_back(release_held_session(reach, session));
  }
  // Runs even when no session was held.
  forget_told_agent_states(reach);
  return lines;
}

}  // namespace morvik::ide
