#pragma once
// The stores the program loads at start-up, the live registries and the one-time slots, kept
// together while start-up builds them (setup.hpp). This is not how features reach them: the
// composition root registers each store and registry on its own (`register_feature_states` in
// ide/app/setup.cpp), and a command takes the one it needs by its type:
//
//   auto inbox = ctx.state<InboxStore>();
//   if (!inbox) return std::unexpected(std::string(k_inbox_unavailable));
//
// Code outside commands is handed the stores it uses, or a context of its feature in the shape of
// `ProjectsContext`. No new code names this type and nothing is added to it. The tables and slots
// still kept here belong to the store of the feature that owns them: the focus to focus; the tool
// calls to events; doing-now and the tool server to the tools; the gate decisions to connections;
// the library, its problem and the extensions folder to extensions; the checkpoints to landing; the
// preview factory to preview.
//
// Each store has its own lock inside it; callers take one store's lock at a time, only while they
// copy or change that store. A store whose lock was poisoned answers its own "… is unavailable"
// sentence. Members are fixed once the main state is shared, except the one-time slots, which are
// filled at most once and never emptied.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/sync/once_slot.hpp"
#include "common/sync/poisonable.hpp"
#include "ide/events/event_log.hpp"
#include "ide/focus/focus.hpp"
#include "ide/mcp/doing_now.hpp"
#include "ide/projects/projects_context.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/projects/set_aside.hpp"
#include "ide/sessions/agent_worktree.hpp"
#include "ide/sessions/session_models.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/state/events.hpp"

namespace morvik::ide {

class AccountsStore;
class Hand;
struct ActionRuns;
struct BoardStore;
struct ConductStore;
struct C2State;
struct ConnectionsContext;
struct ContinuityStore;
struct ExtensionsStore;
struct InboxStore;
struct LandingContext;
struct PreviewBrowserFactory;
class PreviewRegistry;
struct SessionTables;
struct SessionsContext;
class StructuredAsks;
struct TerminalRegistry;
struct ScreenWatchState;
struct AwayHold;
struct TranscriptState;
class ToolCallLog;

struct MainState {
  // What start-up has settled before the stores are read.
  struct Basics {
    std::filesystem::path data_folder;
    std::filesystem::path worktree_folder;
    std::string run_id;                // "YYYYMMDD-HHMMSS-<process id>", the start in UTC
    std::shared_ptr<Emitter> emitter;  // an emitter without windows when null
  };
  explicit MainState(Basics basics);
  // Over a sessions' context start-up (or a test) made; the sessions' threads then hold this state
  // while they run.
  explicit MainState(std::shared_ptr<SessionsContext> sessions);
  ~MainState();
  MainState(const MainState&) = delete;
  MainState& operator=(const MainState&) = delete;

  // What the sessions reach: it owns their tables and holds the registries and stores they read.
  // The members below that name those refer into it, so what start-up fills there the sessions see.
  const std::shared_ptr<SessionsContext> sessions_context;

  // The folders and this run's identifier.
  const std::filesystem::path& data_folder;
  AgentWorktrees& worktrees;  // the worktree folder and the lock that serialises making worktrees
  const std::string& run_id;

  // Sends the interface its events; safe from any thread.
  const std::shared_ptr<Emitter>& emitter;

  // Live registries, created empty. The session counter numbers every session of this run
  // ("s<run id>-<n>"), from 1; the start-up scan of leftover worktrees takes numbers from it too.
  const std::shared_ptr<SessionRegistry>& sessions;
  const Notifier& sessions_changed;  // `sessions-changed` then `team-changed`
  std::atomic<std::uint64_t>& session_counter;
  std::shared_ptr<TerminalRegistry>& terminals;  // the sessions' terminals and process trees
  // The terminal watch's tables, shared with the inbox's answers; the projects held back while the
  // person is away, with what the watch last told of their agents.
  std::shared_ptr<ScreenWatchState>& screen_watch;
  std::shared_ptr<AwayHold> away;
  SessionModelTables& models;  // the model choices by session
  // The launches' other per-session tables: remembered conversations, typing, unconfirmed words.
  const std::shared_ptr<SessionTables>& session_tables;
  sync::Poisonable<DoingNowTable> doing_now;  // what each session was last asked to do
  // The transcript readers' caches and the default agent homes.
  const std::shared_ptr<TranscriptState>& transcripts;
  std::shared_ptr<ToolCallLog> tool_calls;  // what agents sent the tool server; the setup fills it
  // What the connections feature reaches, with the connector gate's recent decisions; filled at
  // start-up once the stores are loaded.
  std::shared_ptr<ConnectionsContext> connections;
  // The structured route's permission requests as the inbox's cards; start-up makes them beside the
  // inbox and hands them the route's events.
  std::shared_ptr<StructuredAsks> structured_asks;

  // One-time slots.
  sync::OnceSlot<std::weak_ptr<MainState>> self;
  sync::OnceSlot<std::shared_ptr<C2State>> c2;
  sync::OnceSlot<std::shared_ptr<PreviewBrowserFactory>> preview_factory;

  // The stores.
  std::shared_ptr<InboxStore> inbox;          // `inbox.jsonl`
  std::shared_ptr<PreviewRegistry> previews;  // the running previews, pictures in `pictures`
  std::shared_ptr<ProjectsStore>& projects;   // `projects.json`, or the sentence that kept it from loading
  std::shared_ptr<AccountsStore>& accounts;   // `accounts.json` with the accounts folder
  std::shared_ptr<BoardStore> board;          // `board.jsonl`
  std::shared_ptr<EventLog>& events;          // `events.jsonl`
  std::filesystem::path checkpoints_file;     // `checkpoints.json`, read when a checkpoint is asked for
  // What landing, checkpoints and going back reach, with the checkpoints' lock; filled at start-up
  // once the stores are loaded.
  std::shared_ptr<LandingContext> landing;
  std::shared_ptr<ConductStore>& conduct;  // `conduct.json`: paused teams, quiet projects
  std::shared_ptr<ActionRuns> action_runs;
  // The extensions folder, the extension library or why there is none.
  const std::shared_ptr<ExtensionsStore> extensions;
  std::shared_ptr<SetAsideState>& set_aside;  // projects running plain
  // Continuity's places in the event log and notice times for this run.
  const std::shared_ptr<ContinuityStore> continuity;
  sync::Poisonable<Focus> focus;  // where the person's attention is, as the window last said
  // Whether an agent may carry out one of the program's own actions; set by start-up with the
  // permissions hand installed. Ask it through `ask_hand` (hand.hpp), which answers by the catalogue
  // gate while it is not set.
  std::shared_ptr<Hand> hand;

  // What the project edits and commands reach of this state (its store, folders, event log and
  // the hooks into other features).
  ProjectsContext projects_context;

  // A strong handle to this state while it is alive (for handing to threads).
  std::shared_ptr<MainState> shared() const;
};

}  // namespace morvik::ide
