#pragma once
// The session record: one running (or ended) program in a pseudo-terminal as the session registry
// keeps it, its JSON form for the interface (`SessionView`), and the seat an orchestrator occupies.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fwd.hpp"
#include "ide/agents/account_ref.hpp"
#include "ide/agents/agent_kind.hpp"
#include "ide/agents/seat.hpp"

namespace morvik::ide {

// Who ended a session whose end was not its program's own doing: the person (they stopped it),
// machine care (it stopped an unused preview's server), the program's closing (a session found
// again at the next start was at work when the program last closed, and its program ended with
// it), or the next start (its program outlived the program's end and the start ended it). A
// session of an earlier run whose program still runs, out of the program's reach, is `still_running`.
enum class SessionEnd : std::uint8_t { person, machine_care, closing, start, still_running };

struct Session {
  std::string id;
  SessionRole role = SessionRole::agent;
  std::optional<std::string> project;  // the project's name
  std::string repo_path;
  std::string repo_name;
  AgentKind agent = AgentKind::shell;
  std::string label;
  std::string cwd;                    // the folder the program runs in
  std::optional<std::string> branch;  // the branch of its worktree
  bool worktree = false;              // whether it works in a worktree of its own
  std::uint64_t started_at = 0;       // Unix seconds
  bool live = true;
  std::optional<std::int32_t> exit_code;
  std::optional<OrchestratorLevel> level;  // an orchestrator's seat level
  std::optional<std::string> opened_by;
  std::vector<AccountRef> accounts;    // the accounts it runs under, in resolution order
  std::optional<SessionEnd> ended_by;  // set when it was asked to end by one of the above
  std::string key;                     // its bearer key at the tool server; never sent to the interface
};

// One item of a session's word lists.
struct QueuedWords {
  std::string from;
  std::string text;
  std::uint64_t at = 0;  // Unix seconds
};

// The seat an orchestrator session occupies, or none for any other role. Level main: the main
// seat; level repository: the repository seat with the session's project and the comparison key of
// its repository path; any other level (project or none): the project's seat, none without a
// project. Whether the session still runs is not looked at.
std::optional<Seat> orchestrator_seat_of_session(const Session& session);

// Of `projects` (in their order), the ones `session` may see. A helper (no seat) sees the projects
// holding a repository at its repository path (same path key); the main orchestrator sees every
// project; a project's or repository's orchestrator sees the project named exactly as its own.
std::vector<Project> projects_in_scope(std::vector<Project> projects, const Session& session);

// Whether the session is the main orchestrator (an orchestrator in the main seat).
bool is_main_orchestrator(const Session& session);

// Whether `caller` looks after `target`, over the project list `projects`: both are the same
// session, either is the main orchestrator, or `target` belongs to a project in the caller's scope
// (an orchestrator by its project's name, any other session by its repository folder). Pure.
bool sessions_share_scope(const std::vector<Project>& projects, const Session& caller, const Session& target);

// The session's label as the person reads it in a sentence: every " · " becomes ": ". Pure.
std::string actor_label(std::string_view label);

// "person", "machine-care", "closing", "start", "still-running".
const json::Words<SessionEnd>& json_codec(json::Tag<SessionEnd>);
// "claude", "codex", "gemini", "shell"; another word is refused naming the four.
const json::Words<AgentKind>& json_codec(json::Tag<AgentKind>);
const json::Words<SessionRole>& json_codec(json::Tag<SessionRole>);
// "main", "project", "repository".
const json::Words<OrchestratorLevel>& json_codec(json::Tag<OrchestratorLevel>);
// The record as the interface receives it: the keys id, role, project, repoPath, repoName, agent,
// label, cwd, branch, worktree, startedAt, live, exitCode, level, openedBy, accounts, in this order;
// absent optional values written as null; then `endedBy`, only when the session was ended by
// someone (see `SessionEnd`); never the key.
const json::Record<Session>& json_codec(json::Tag<Session>);
// {"from", "text", "at"}.
const json::Record<QueuedWords>& json_codec(json::Tag<QueuedWords>);

}  // namespace morvik::ide
