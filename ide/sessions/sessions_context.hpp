#pragma once
// What the sessions reach: their own tables (the session list and counter, the model choices, the
// waiting words, the held-back helpers and pause holds, the worktrees, the conduct, the tool
// server's record) and the stores of other features they read (projects, accounts, the event log,
// the set-aside projects, the transcripts' caches, the terminals and the screen watch's tables).
//
// The context owns its tables and holds the registries and stores it reads. The composition root
// makes one, fills in the stores once they are loaded and registers it, so a session command takes
// `ctx.state<SessionsContext>()`.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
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
#include "ide/sessions/programs_at_work.hpp"
#include "ide/sessions/session_models.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/state/events.hpp"

namespace morvik::ide {

class AccountsStore;
class KeptSessionsWriter;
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

// Whether notes are still to be drawn on the terminals of sessions the start brought back: each
// note says what can still be done with its session, which needs git, and so is drawn after the
// session list is back rather than before it. Readers of those terminals' text wait for them. Safe
// from any thread.
class PendingNotes {
 public:
  // One more drawing to come; each is ended by `drawn`, however it ends.
  void begin();
  void drawn();
  // Waits until none is to come, `limit` at most.
  void wait(std::chrono::milliseconds limit);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int pending_ = 0;
};

struct SessionsContext {
  // What start-up settles before the stores are read, and the registries it makes for the sessions.
  struct Basics {
    std::filesystem::path data_folder;
    std::filesystem::path worktree_folder;
    std::string run_id;                // "YYYYMMDD-HHMMSS-<process id>", the start in UTC
    std::shared_ptr<Emitter> emitter;  // required
    std::shared_ptr<TerminalRegistry> terminals;
    std::shared_ptr<ScreenWatchState> screen_watch;
    std::shared_ptr<SessionTables> session_tables;
    std::shared_ptr<TranscriptState> transcripts;
  };
  explicit SessionsContext(Basics basics);
  SessionsContext(const SessionsContext&) = delete;
  SessionsContext& operator=(const SessionsContext&) = delete;

  // The folders and this run's identifier.
  const std::filesystem::path data_folder;
  AgentWorktrees worktrees;  // the worktree folder and the lock that serialises making worktrees
  const std::string run_id;
  const std::shared_ptr<Emitter> emitter;

  // The session list and what is kept per session. The counter numbers every session of this run
  // ("s<run id>-<n>"), from 1; the start-up scan of leftover worktrees takes numbers from it too.
  const std::shared_ptr<SessionRegistry> sessions = std::make_shared<SessionRegistry>();
  const Notifier sessions_changed;  // `sessions-changed` then `team-changed`
  std::atomic<std::uint64_t> session_counter{1};
  std::shared_ptr<TerminalRegistry> terminals;  // the sessions' terminals and process trees
  // The terminal watch's tables, shared with the inbox's answers.
  std::shared_ptr<ScreenWatchState> screen_watch;
  SessionModelTables models;  // the model choices by session
  // The launches' other per-session tables: remembered conversations, typing, unconfirmed words.
  const std::shared_ptr<SessionTables> session_tables;
  sync::Poisonable<std::map<std::string, std::vector<QueuedWords>>> waiting_words;  // for busy sessions
  sync::Poisonable<std::set<std::string>> held_back;  // helpers the conduct command holds back
  // Project name → the helpers its team's pause held, so resuming releases those and no others.
  sync::Poisonable<std::map<std::string, std::vector<std::string>>> pause_holds;
  // The transcript readers' caches and the default agent homes.
  const std::shared_ptr<TranscriptState> transcripts;

  // The other features' stores the sessions read, filled by start-up once they are loaded; a store
  // that is not loaded reads as a null pointer.
  std::shared_ptr<ConductStore> conduct;  // `conduct.json`: paused teams, quiet projects
  std::shared_ptr<ProjectsStore> projects;
  std::shared_ptr<AccountsStore> accounts;
  std::shared_ptr<EventLog> events;
  std::shared_ptr<SetAsideState> set_aside = std::make_shared<SetAsideState>();  // projects running plain

  // A strong handle to this context and whatever holds it, for handing to threads; none once that
  // is going. Set by start-up.
  std::function<std::shared_ptr<SessionsContext>()> keep_alive;

  // Filled once the tool server listens.
  sync::OnceSlot<ToolServerRecord> tool_server;

  // Keeps the session list over a restart; made by start-up once the sessions left behind are back.
  std::shared_ptr<KeptSessionsWriter> kept;
  // This run's programs at work, kept for the next start; none keeps nothing. Set by start-up
  // before any session starts.
  std::shared_ptr<ProgramsAtWork> at_work;
  // What this start found of the programs the earlier runs left at work, by session id.
  std::shared_ptr<const ProgramsLeft> left = std::make_shared<ProgramsLeft>();
  // The notes of the sessions the start brought back that are still to be drawn.
  PendingNotes pending_notes;
  // The step-by-step sessions (the structured route's), which have no terminal: the session list
  // shows them after the terminals' sessions, and keeps them with those over a restart. Set by
  // start-up before any command runs; unset, there are none.
  std::function<std::vector<Session>()> route_sessions;

  // `keep_alive()`, or none when it is not set.
  std::shared_ptr<SessionsContext> shared() const;

  // "s<run id>-<n>" with the next number of the session counter, taken in one atomic step.
  std::string next_session_id();
};

// The session id for a run and a number: "s" + run id + "-" + number.
std::string session_id(std::string_view run_id, std::uint64_t number);

}  // namespace morvik::ide
