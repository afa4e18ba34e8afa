/*
 * Checks a project's stored connections against the running extension host's catalogue and marks
 * the missing ones revoked in a single record update. The update's callback gathers what it
 * marked, and events and messages go out from that list once the update has succeeded, so nothing
 * is announced that was not recorded.
 */
#include "ide/connections/connector_revocation.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "ide/connection_records/connections_files.hpp"
#include "ide/connections/connections_context.hpp"
#include "ide/extensions/connector_catalog.hpp"
#include "ide/extensions/library_start.hpp"
#include "ide/sessions/session_registry.hpp"

namespace morvik::ide {

std::string revocation_summary(std::string_view id, std::string_view project, std::string_view why) {
  return std::string(id) + " was taken out of " + std::string(project) + ": " + std::string(why) +
         " Helpers started from now on do not have it; any running keep it until they next start.";
}

void revoke_withdrawn_connectors(ConnectionsContext& context, std::string_view project) {
  auto library = running_extension_host(context.extensions.get());
  if (!library) return;
  std::vector<std::string> offered;
  for (const auto& offer : library_catalog_entries(**library)) offered.push_back(offer.id);
  if (offered.empty()) {
    // An empty catalogue is ambiguous, so a lookup is made for the sake of its error text: a
    // missing index ends the call here, while any other answer lets the empty list revoke every
    // connection not yet revoked. The prefix must stay in step with the library's own wording.
    auto probe = find_library_connector(**library, "");
    if (!probe && probe.error().starts_with("The library's index is not on this computer")) return;
  }

  std::vector<std::pair<std::string, std::string>> noted;  // connector id, why
  auto saved = update_project_connections(context.data_folder, project, [&](Connections& record) {
    for (Connection& connection : record.connections) {
      if (connection.revoked || std::ranges::find(offered, connection.connector) != offered.end()) continue;
      auto found = find_library_connector(**library, connection.connector);
      // The lookup can still find a connector that the catalogue does not list. There is no error
      // text to store then, so a fixed sentence is the reason.
      connection.revoked = Revoked{now_secs(), found ? "The library no longer offers it." : found.error()};
      noted.emplace_back(connection.connector, connection.revoked->why);
    }
    return !noted.empty();
  });
  if (!saved || !*saved) return;

  for (const auto& [id, why] : noted) {
    const std::string summary = revocation_summary(id, project, why);
    if (context.events) {
      Event event = event_with_project(new_event("connector-revoked", summary), std::string(project));
      event.payload = nlohmann::ordered_json{{"connector", id}}.dump();
      record_event(*context.events, event);
    }
    // Skips the message alone: the loop goes on, so the remaining connectors still get their
    // events.
    if (!context.deliver || !context.sessions) continue;
    for (const Session& session : sessions_snapshot(*context.sessions)) {
      if (session.live && session.role == SessionRole::orchestrator && session.level == OrchestratorLevel::project &&
          session.project == project) {
        context.deliver(session, "the extensions library", summary);
        break;
      }
    }
  }
}

}  // namespace morvik::ide
