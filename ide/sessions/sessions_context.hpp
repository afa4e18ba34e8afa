#pragma once
// What the sessions reach: their own tables (the session list and counter, the model choices, the
// waiting words, the held-back helpers and pause holds, the worktrees, the conduct, the tool
// server's record) and the stores of other features they read (projects, accounts, the event log,
// the set-aside projects, the transcripts' caches, the terminals and the screen watch's tables).
//
// The composition root makes one over the program's state and registers it, so a session command
// takes `ctx.state<SessionsContext>()`. Members other than the tool server's record refer to what
// the program's state keeps; a store that is not loaded reads as a null pointer, as before start-up
// fills it. The context lives as long as the program's state.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/sync/once_slot.hpp"
#include "common/sync/poisonable.hpp"
#include "ide/agents/session_record.hpp"
#include "ide/events/event_log.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/projects/set_aside.hpp"
#include "ide/sessions/agent_worktree.hpp"
#include "ide/sessions/session_models.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/state/events.hpp"

namespace morvik::ide {

class AccountsStore;
struct ConductStore;
struct ScreenWatchState;
struct SessionTables;
struct TerminalRegistry;
struct TranscriptState;

// The tool server's address ("http://127.0.0.1:<port>/mcp") and the sessions folder it serves.
struct ToolServerRecord {
  std::string address;
  std::filesystem::path sessions_folder;
};

struct SessionsContext {
  // The folders and this run's identifier.
  const std::filesystem::path& data_folder;
  AgentWorktrees& worktrees;  // the worktree folder and the lock that serialises making worktrees
  const std::string& run_id;
  const std::shared_ptr<Emitter>& emitter;

  // The session list and what is kept per session. The counter numbers every session of this run
  // ("s<run id>-<n>"), from 1.
  const std::shared_ptr<SessionRegistry>& sessions;
  const Notifier& sessions_changed;  // `sessions-changed` then `team-changed`
  std::atomic<std::uint64_t>& session_counter;
  const std::shared_ptr<TerminalRegistry>& terminals;
  const std::shared_ptr<ScreenWatchState>& screen_watch;
  SessionModelTables& models;
  const std::shared_ptr<SessionTables>& session_tables;
  sync::Poisonable<std::map<std::string, std::vector<QueuedWords>>>& waiting_words;  // for busy sessions
  sync::Poisonable<std::set<std::string>>& held_back;  // helpers the conduct command holds back
  // Project name → the helpers its team's pause held, so resuming releases those and no others.
  sync::Poisonable<std::map<std::string, std::vector<std::string>>>& pause_holds;
  const std::shared_ptr<TranscriptState>& transcripts;

  const std::shared_ptr<ConductStore>& conduct;  // `conduct.json`: paused teams, quiet projects

  // The other features' stores the sessions read.
  const std::shared_ptr<ProjectsStore>& projects;
  const std::shared_ptr<AccountsStore>& accounts;
  const std::shared_ptr<EventLog>& events;
  const std::shared_ptr<SetAsideState>& set_aside;

  // A strong handle to this context, keeping what it refers to alive (for handing to threads);
  // none once the program's state is going.
  std::function<std::shared_ptr<SessionsContext>()> keep_alive;

  // Filled once the tool server listens.
  sync::OnceSlot<ToolServerRecord> tool_server;

  // `keep_alive()`, or none when it is not set.
  std::shared_ptr<SessionsContext> shared() const;

  // "s<run id>-<n>" with the next number of the session counter, taken in one atomic step.
  std::string next_session_id();
};

// The session id for a run and a number: "s" + run id + "-" + number.
std::string session_id(std::string_view run_id, std::uint64_t number);

}  // namespace morvik::ide
