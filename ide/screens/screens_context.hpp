#pragma once
// What the screen readers reach: the terminals and the sessions they watch, the watch's own
// tables, the away hold, the event log, the accounts' limit notices and the inbox's cards. Start-up
// fills it once the stores are loaded; members are fixed from then on.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "ide/sessions/session_registry.hpp"

namespace morvik::ide {

class AccountsStore;
class EventLog;
class ScreenCards;
struct AwayHold;
struct ScreenWatchState;
struct TerminalRegistry;

struct ScreensContext {
  std::shared_ptr<TerminalRegistry> terminals;
  std::shared_ptr<SessionRegistry> sessions;
  std::shared_ptr<ScreenWatchState> watch;
  std::shared_ptr<AwayHold> away;
  std::shared_ptr<EventLog> events;         // none: nothing is recorded
  std::shared_ptr<AccountsStore> accounts;  // none: no limit notice is kept
  std::shared_ptr<ScreenCards> cards;       // none: no card is raised or answered
  // Session id → how many words wait for it; none: no words wait.
  std::function<std::map<std::string, std::size_t>()> waiting_words;
};

}  // namespace morvik::ide
