#pragma once
// What continuity reaches: the stores and registries that setting an orchestrator aside, coming
// back, the catch-up, the notices and the held-message round read or change; the sessions' kept
// words and held set; continuity's own places in the event log; and roads into the sessions' holds,
// pauses and releases. Start-up registers one, which the commands take from the registry, and hands
// one to the rounds; code that still holds the main state makes one over it (main_state_reaches.hpp).
// A store left null is treated as the program treats a store that failed to load; a road left empty
// answers as a session that has none of it. The tables below and the session tables are required.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/sync/poisonable.hpp"
#include "ide/agents/session_record.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/state/events.hpp"
#include "ide/terminal/input_box.hpp"
#include "ide/terminal/typing.hpp"

namespace morvik::ide {

class EventLog;
class ProjectsStore;
struct AwayHold;
struct ConductStore;
struct ContinuityStore;
struct HeldEntry;
struct InboxReach;
struct InboxStore;
struct LandingContext;
struct ScreenWatchState;
struct SessionTables;
struct SetAsideState;
struct TerminalRegistry;

// The sessions' side of holding and releasing, which start-up fills.
struct ContinuityRoads {
  // Holds the helper back; false when it could not be held.
  std::function<bool(std::string_view session)> hold;
  // Gives the session the words kept for it and lets it go; answers how many it was given, or why not.
  std::function<std::expected<std::size_t, std::string>(std::string_view session)> release;
  // Whether the project's team is paused now.
  std::function<bool(std::string_view project)> team_paused;
  // Whether the session is a helper of a team that is paused now.
  std::function<bool(const Session& session)> helper_of_paused_team;
  // The words kept for the session, in order; and the same taken out of the table.
  std::function<std::vector<QueuedWords>(std::string_view session)> kept;
  std::function<std::vector<QueuedWords>(std::string_view session)> take_kept;
  // The held sessions with words kept for them.
  std::function<std::vector<HeldEntry>()> held_with_words;
};

using WordsBySession = std::map<std::string, std::vector<QueuedWords>>;

struct ContinuityReach {
  std::filesystem::path data_folder;
  std::shared_ptr<EventLog> events;  // null: nothing is recorded or told
  std::shared_ptr<SessionRegistry> sessions;
  std::shared_ptr<InboxStore> inbox;
  std::shared_ptr<ProjectsStore> projects;
  std::shared_ptr<SetAsideState> set_aside;
  std::shared_ptr<ConductStore> conduct;  // the quiet projects
  std::shared_ptr<AwayHold> away;         // what the watch last told of held agents
  std::shared_ptr<TerminalRegistry> terminals;
  std::shared_ptr<ScreenWatchState> screen_watch;
  std::shared_ptr<SessionTables> session_tables;  // typing, turn records, unconfirmed words
  std::shared_ptr<LandingContext> landing;        // checkpoints; null: none are made
  std::filesystem::path checkpoints_file;         // `checkpoints.json`
  Notifier sessions_changed;                      // `sessions-changed` then `team-changed`
  // The words kept for busy sessions and the helpers held back, which the sessions own.
  std::shared_ptr<sync::Poisonable<WordsBySession>> waiting_words;
  std::shared_ptr<sync::Poisonable<std::set<std::string>>> held_back;
  // Continuity's own places in the event log and notice times.
  std::shared_ptr<ContinuityStore> store;
  // Deliveries to sessions and the questions filed while the person is away.
  std::shared_ptr<InboxReach> inbox_reach;
  ContinuityRoads roads;
};

// The roads and tables above, each answering as for a session with none of it when it is missing.
std::expected<SendOutcome, std::string> type_words(const ContinuityReach& reach, std::string_view session,
                                                   std::string_view from, std::string_view words);
std::size_t keep_words(const ContinuityReach& reach, std::string_view session, std::string_view from,
                       std::string_view words);
std::vector<QueuedWords> kept_words(const ContinuityReach& reach, std::string_view session);
std::vector<QueuedWords> take_kept_words(const ContinuityReach& reach, std::string_view session);
std::optional<InputBox> input_box(const ContinuityReach& reach, std::string_view session);
bool is_held_back(const ContinuityReach& reach, std::string_view session);
bool hold_back(const ContinuityReach& reach, std::string_view session);
std::expected<std::size_t, std::string> release_held_words(const ContinuityReach& reach, std::string_view session);
bool team_paused(const ContinuityReach& reach, std::string_view project);
bool in_paused_team(const ContinuityReach& reach, const Session& session);
std::vector<HeldEntry> held_with_words(const ContinuityReach& reach);

}  // namespace morvik::ide
