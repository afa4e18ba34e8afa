#pragma once
// What the board's commands, tools and team view reach besides the board itself: the session list,
// the project list, the inbox (cards a decision waits on, who waits on an answer), the event log
// (who landed) and the paused teams. Start-up registers one; tests make their own.

#include <memory>

#include "ide/sessions/session_registry.hpp"

namespace morvik::ide {

class EventLog;
class ProjectsStore;
struct BoardStore;
struct ConductStore;
struct InboxStore;

struct BoardReach {
  std::shared_ptr<BoardStore> board;  // null: the board is not built
  std::shared_ptr<SessionRegistry> sessions = std::make_shared<SessionRegistry>();
  std::shared_ptr<ProjectsStore> projects;  // null: the project list is unavailable
  std::shared_ptr<InboxStore> inbox;        // null: no card is found, nobody waits on one
  std::shared_ptr<EventLog> events;         // null: nobody has landed
  std::shared_ptr<ConductStore> conduct;    // null: no team is paused
};

}  // namespace morvik::ide
