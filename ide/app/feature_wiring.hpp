#pragma once
// What the composition root fills for the features: the contexts that hand a feature the stores it
// reaches, and the callbacks a lower feature owns into the features above it. Start-up calls these
// once its stores are loaded; tests that make a main state by hand call them after filling it.

#include <memory>

namespace morvik::ide {

struct AdoptionReach;

struct MainState;
class StateRegistry;
struct PermissionsContext;
struct SessionHooks;
struct ElsewhereContext;
struct MachineReach;
struct RecordsReach;
struct ReviewReach;
struct FilesReach;
struct LookReach;
struct BoardReach;
struct ToolServerReach;
struct InboxReach;
struct ContinuityReach;
struct RecoveryReach;
class RecoveryOnce;

// Fills the inbox's hooks (inbox_hooks.hpp): the agents' tools through the tool router, which hands
// them what `states` holds, cloning into place, and the records' answer to a card about a record
// folder. Needs the inbox store; a second fill is ignored. The hooks hold the main state and the
// registry weakly and refuse once either is gone.
void fill_inbox_hooks(const std::shared_ptr<MainState>& main, const std::shared_ptr<const StateRegistry>& states);

// Makes the connections' context from the main state's folder, stores and emitter, with a delivery of
// messages that holds the main state weakly; a second fill is ignored.
void fill_connections_context(const std::shared_ptr<MainState>& main);

// The sessions' hooks (session_hooks.hpp): after a resume, the inbox's filing of the questions
// kept for the main orchestrator's chat and, the first time a main orchestrator runs in the
// process, the tiers' restart recovery. They hold the main state weakly.
std::shared_ptr<SessionHooks> make_session_hooks(const std::shared_ptr<MainState>& main);
// The same, with the recovery started through `recovery` (which must outlive the hooks) in place
// of the process's own: a test that stands for a fresh process of its own.
std::shared_ptr<SessionHooks> make_session_hooks(const std::shared_ptr<MainState>& main, RecoveryOnce& recovery);

// What the tiers' restart recovery reads and acts through, holding the main state weakly: its stores,
// the machine's memory and compile slot, question cards, delivery to a session, and the local tool
// server's tool-call path.
std::shared_ptr<RecoveryReach> make_recovery_reach(const std::shared_ptr<MainState>& main);

// The context of the machines elsewhere: their list in the data folder, and the sessions' launcher
// holding the main state weakly.
std::shared_ptr<ElsewhereContext> make_elsewhere_context(const std::shared_ptr<MainState>& main);

// What the records reach: the main state's data folder, inbox and event log, and the delivery of
// words to a session holding the main state weakly.
std::shared_ptr<RecordsReach> make_records_reach(const std::shared_ptr<MainState>& main);

// What adoption reaches: the data folder, the event log, the sessions and projects, the
// projects-changed notifier, and the inbox's approval of an adoption card, holding the main state
// weakly.
std::shared_ptr<AdoptionReach> make_adoption_reach(const std::shared_ptr<MainState>& main);

// What machine care reads: the main state's folders, project list, terminals, and its session list
// through a callback.
std::shared_ptr<MachineReach> make_machine_reach(const MainState& main);
// What the review reaches: the checkpoints file, and a session's current transcript as its agent
// homes and remembered conversation find it, holding the main state weakly.
std::shared_ptr<ReviewReach> make_review_reach(const std::shared_ptr<MainState>& main);

// What the file commands reach: the data folder, the project list and copies of the session list.
std::shared_ptr<FilesReach> make_files_reach(const MainState& main);
// The look's reach: the data folder and the checkouts whose approved pictures may be shown.
std::shared_ptr<LookReach> make_look_reach(const MainState& main);

// What the board reaches: the main state's board, session and project lists, inbox, event log and
// paused teams.
std::shared_ptr<BoardReach> make_board_reach(const MainState& main);

// What the agents' tool server reads: the main state's data folder, session list, terminals, tool-call
// log, project list, connections and action runs, as they stand when it is made.
ToolServerReach tool_server_reach_of(const MainState& main);

// The inbox's reach over the main state's sessions' context, inbox, away hold and projects' context
// (a part of the main state, which the reach holds while it lives).
std::shared_ptr<InboxReach> make_inbox_reach(const std::shared_ptr<MainState>& main);

// Continuity's reach over the main state's sessions' context, continuity store, away hold, landing
// and checkpoints file, with the inbox's reach above.
std::shared_ptr<ContinuityReach> make_continuity_reach(const std::shared_ptr<MainState>& main);

// The permissions' context over the main state's folder, stores and emitter.
std::shared_ptr<PermissionsContext> make_permissions_context(const MainState& main);

}  // namespace morvik::ide
