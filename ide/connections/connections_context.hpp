#pragma once
// What the connections feature reaches: the data folder its records are kept in, the project list,
// the extension library it connects through, the sessions it tells, the inbox that asks the person,
// the event log and the interface; and its own state, the gate's recent decisions. The composition
// root fills one at start-up; tests fill their own.

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "ide/connections/gate_decisions.hpp"
#include "ide/sessions/session_registry.hpp"

namespace morvik::ide {

class Emitter;
class EventLog;
class ProjectsStore;
struct ExtensionsStore;
struct InboxStore;

// Hands words to a running session as from a sender, as the inbox delivers messages; its outcome is
// not looked at.
using DeliverWords = std::function<void(const Session& to, std::string_view from, std::string_view words)>;

struct ConnectionsContext {
  std::filesystem::path data_folder;
  std::shared_ptr<ProjectsStore> projects;      // null: no project is known
  std::shared_ptr<ExtensionsStore> extensions;  // null: the extension host has not started
  std::shared_ptr<SessionRegistry> sessions;    // null: no session runs
  std::shared_ptr<InboxStore> inbox;            // null: the inbox is unavailable
  std::shared_ptr<EventLog> events;             // null: nothing is recorded
  std::shared_ptr<Emitter> emitter;             // null: the interface is not told
  GateDecisionLog gate_decisions;               // what the connector gate answered, the last 50
  DeliverWords deliver;                         // empty: a revocation tells nobody
};

// A context over these stores, any of which may be null, with no gate decisions yet: what start-up
// registers, and what tests make over their own stores.
std::shared_ptr<ConnectionsContext> make_connections_context(
    std::filesystem::path data_folder, std::shared_ptr<ProjectsStore> projects,
    std::shared_ptr<ExtensionsStore> extensions, std::shared_ptr<SessionRegistry> sessions,
    std::shared_ptr<InboxStore> inbox, std::shared_ptr<EventLog> events, std::shared_ptr<Emitter> emitter);

}  // namespace morvik::ide
