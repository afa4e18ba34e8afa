/*
 * Reads and changes the connectors a project has, who may use them and whether connectors may be
 * suggested. A change to a project's record is made in a callback given to
 * update_project_connections, so that the check and the edit see the same record; the callback
 * answers whether it changed anything, or an error. What a callback learns beyond that goes out
 * through captured variables and shapes the sentence returned. Connecting also needs the running
 * extension host, while the other changes work on stored records alone.
 */
#include "ide/connections/connector_operations.hpp"

#include "common/clock.hpp"
#include "common/json/read.hpp"
#include "ide/connection_records/connections_files.hpp"
#include "ide/connection_records/connector_server_rule.hpp"
#include "ide/connections/connector_revocation.hpp"
#include "ide/extensions/library_start.hpp"
#include "ide/projects/projects_store.hpp"

namespace morvik::ide {
namespace {

std::string not_connected(std::string_view id, std::string_view project) {
  return std::string(id) + " is not connected to " + std::string(project) + ".";
}

// Points into the record's vector, so it must not be kept past an insertion or erasure. Null when
// the id is not there; a revoked connection is found too.
Connection* first_named(Connections& record, std::string_view id) {
  for (Connection& connection : record.connections)
    if (connection.connector == id) return &connection;
  return nullptr;
}

SignInKind sign_in_kind_of(std::string_view word) {
  // These words come from the library's offer; one that is not known here counts as no sign-in.
  if (word == "oauth") return SignInKind::oauth;
  if (word == "desktop-app") return SignInKind::desktop_app;
  return SignInKind::none;
}

// Changes one connection of the project (the first of that id, revoked or not) under the lock.
std::expected<void, std::string> change_connection(ConnectionsContext& context, std::string_view project,
                                                   std::string_view id,
                                                   const std::function<void(Connection&)>& change) {
  auto changed = update_project_connections(context.data_folder, project,
                                            [&](Connections& record) -> std::expected<bool, std::string> {
                                              // Looked up inside the callback, so the connection
                                              // that is checked is the one that is changed, with
                                              // no other writer in between.
                                              Connection* connection = first_named(record, id);
                                              if (!connection) return std::unexpected(not_connected(id, project));
                                              change(*connection);
                                              return true;
                                            });
  if (!changed) return std::unexpected(std::move(changed.error()));
  return {};
}

}  // namespace

// Only whether the project exists matters here; the project found is dropped and a failure is
// passed on as it is.
std::expected<void, std::string> require_project(const ConnectionsContext& context, std::string_view project) {
  auto found = find_project(context.projects.get(), project);
  if (!found) return std::unexpected(std::move(found.error()));
  return {};
}

std::optional<NoConnectors> connections_for_project(const std::filesystem::path& data_folder,
                                                    std::string_view project) {
  auto record = read_project_connections(data_folder, project);
  // The project's own setting hides the shared one, which is read only when the project has none.
  if (record.no_connectors) return record.no_connectors;
  return read_shared_no_connectors(data_folder);
}

std::expected<ConnectorsView, std::string> resolve_connector(ConnectionsContext& context, std::string_view project) {
  if (auto known = require_project(context, project); !known) return std::unexpected(std::move(known.error()));
  // Must come before the record is read below, or the view could show a connector as active that
  // this very call revokes.
  revoke_withdrawn_connectors(context, project);
  ConnectorsView view;
  view.project = std::string(project);
  // A library that is not running does not fail the view: the stored connections are still
  // returned, and library_problem tells an unavailable library from one with no offers.
  if (auto library = running_extension_host(context.extensions.get()))
    view.library = library_catalog_entries(**library);
  else
    view.library_problem = library.error();
  auto record = read_project_connections(context.data_folder, project);
  view.connections = std::move(record.connections);
  view.mentioned = std::move(record.mentioned);
  // The same precedence as connections_for_project, taken from the record already read instead of
  // reading it again.
  view.no_connectors = record.no_connectors ? record.no_connectors : read_shared_no_connectors(context.data_folder);
  return view;
}

std::expected<std::string, std::string> connect_connector(ConnectionsContext& context, std::string_view project,
                                                          std::string_view id, std::vector<Helper> helpers,
                                                          std::string_view person) {
  // The project, the library, the offer and the server entry are all checked before the record is
  // touched, so a refusal there leaves it unchanged.
  if (auto known = require_project(context, project); !known) return std::unexpected(std::move(known.error()));
  auto library = running_extension_host(context.extensions.get());
  if (!library) return std::unexpected(std::move(library.error()));
  std::optional<ConnectorOffer> offer;
  for (auto& entry : library_catalog_entries(**library)) {
    if (entry.id == id) {
      offer = std::move(entry);
      break;
    }
  }
  if (!offer) return std::unexpected("The library offers no connector " + std::string(id) + " now.");
  // Two lookups for one id: the offer supplies the name, sign-in word and description for the
  // sentences, while this entry is the server configuration that gets stored.
  auto entry = find_library_connector(**library, id);
  if (!entry) return std::unexpected(std::move(entry.error()));
  if (auto problem = check_connector_server(*entry)) return std::unexpected(std::move(*problem));

  // Set inside the callback. Its false only says that nothing changed, and this flag lets the code
  // after it choose the sentence.
  bool already = false;
  auto saved = update_project_connections(context.data_folder, project, [&](Connections& record) {
    for (const Connection& connection : record.connections) {
      if (connection.connector == id && !connection.revoked) already = true;
    }
    // An active connection is left as it is: the helpers passed in are not applied, and the call
    // still succeeds. set_connector_helpers is the way to change them.
    if (already) return false;
    // Only revoked connections of this id can be left at this point. They are removed so that
    // first_named, which takes the first match whether revoked or not, finds the new one.
    std::erase_if(record.connections, [&](const Connection& c) { return c.connector == id; });
    Connection added;
    added.connector = std::string(id);
    // Moves the entry, and further down the helpers, out of the enclosing function; neither may be
    // used after the update.
    added.config = std::move(*entry);
    added.sign_in_kind = sign_in_kind_of(offer->sign_in);
    added.helpers = std::move(helpers);
    added.added_by = std::string(person);
    added.added_at = now_secs();
    record.connections.push_back(std::move(added));
    return true;
  });
  if (!saved) return std::unexpected(std::move(saved.error()));
  if (already) return offer->name + " is already connected to " + std::string(project) + ".";

  std::string note;
  // The sign-in word decides the extra advice; with any other word the sentence ends after the
  // helpers.
  if (offer->sign_in == "oauth") {
    note = " Each helper signs in with " + offer->name +
           "'s own page the first time: in it, type /mcp, choose morvik-" + std::string(id) + ", Authenticate.";
  } else if (offer->sign_in == "desktop-app") {
    note = " " + offer->name + "'s desktop app must be open and signed in on this computer.";
  }
  return offer->name + " is connected to " + std::string(project) + ": " + offer->says +
         ". Helpers started from now on have it." + note;
}

std::expected<std::string, std::string> disconnect_connector(ConnectionsContext& context, std::string_view project,
                                                             std::string_view id) {
  auto removed = update_project_connections(
      context.data_folder, project, [&](Connections& record) -> std::expected<bool, std::string> {
        // erase_if is content to remove nothing, so without this check an unknown id would be
        // reported as taken out.
        if (!first_named(record, id)) return std::unexpected(not_connected(id, project));
        // Takes out every connection of the id, revoked ones included, so no trace of it stays in
        // this list.
        std::erase_if(record.connections, [&](const Connection& c) { return c.connector == id; });
        return true;
      });
  if (!removed) return std::unexpected(std::move(removed.error()));
  return std::string(id) + " is taken out of " + std::string(project) +
         ". Helpers started from now on do not have it; any running now keep it until they next start. Its sign-in "
         "stays with the service, where the person can end it.";
}

std::expected<std::string, std::string> set_connector_helpers(ConnectionsContext& context, std::string_view project,
                                                              std::string_view id, std::vector<Helper> helpers) {
  // Worded first, because the callback below moves the helpers away and the phrase would then be
  // "no helper".
  const std::string phrase = connector_reach_phrase(helpers);
  // The new list replaces the old one and is not merged with it; an empty list leaves the
  // connection in place for no helper.
  auto changed = change_connection(context, project, id, [&](Connection& c) { c.helpers = std::move(helpers); });
  if (!changed) return std::unexpected(std::move(changed.error()));
  return std::string(id) + " in " + std::string(project) + " is now for " + phrase +
         "; each has it from its next start.";
}

std::expected<std::string, std::string> record_connector_sign_in(ConnectionsContext& context, const Session& asking,
                                                                 std::string_view project, std::string_view id,
                                                                 SignInState state) {
  auto changed = change_connection(context, project, id, [&](Connection& c) {
    // Overwrites what was known before, so only the latest report stays, with its time and the
    // session that made it.
    c.sign_in = SignIn{state, now_secs(), asking.id};
  });
  if (!changed) return std::unexpected(std::move(changed.error()));
  if (state == SignInState::needs_sign_in) {
    return std::string(id) + " needs signing in: in a helper that has it, type /mcp, choose morvik-" + std::string(id) +
           ", Authenticate.";
  }
  return std::string(id) + " is signed in, as " + actor_label(asking.label) + " saw it.";
}

std::expected<std::string, std::string> set_no_connectors(ConnectionsContext& context, std::string_view project,
                                                          NoConnectorsChange scope, std::string_view person) {
  if (auto known = require_project(context, project); !known) return std::unexpected(std::move(known.error()));
  // Stored as the shared setting for "all" and as the project's for "project"; for "off" it goes
  // unused.
  const NoConnectors said{scope == NoConnectorsChange::all ? NoConnectorsScope::all : NoConnectorsScope::project,
                          std::string(person), now_secs()};
  if (scope == NoConnectorsChange::all) {
    // The shared setting is saved before the project's record, so if this fails the record is not
    // touched.
    if (auto shared = save_shared_no_connectors(context.data_folder, said); !shared)
      return std::unexpected(std::move(shared.error()));
  } else if (scope == NoConnectorsChange::off && read_shared_no_connectors(context.data_folder)) {
    // "off" lifts the shared setting for every project, not just the one named; otherwise
    // connections_for_project would go on returning it for this project.
    if (auto shared = save_shared_no_connectors(context.data_folder, std::nullopt); !shared)
      return std::unexpected(std::move(shared.error()));
  }
  std::size_t connected = 0;
  auto saved = update_project_connections(context.data_folder, project, [&](Connections& record) {
    // "all" clears the project's own setting just as "off" does, since a setting of its own would
    // hide the shared one.
    record.no_connectors = scope == NoConnectorsChange::project ? std::optional<NoConnectors>(said) : std::nullopt;
    // Revoked connections are not counted: with three in the record and one of them revoked, the
    // note says 2. The setting itself removes no connection.
    for (const Connection& c : record.connections) connected += c.revoked ? 0 : 1;
    return true;
  });
  if (!saved) return std::unexpected(std::move(saved.error()));
  const std::string note =
      connected > 0 ? " The " + std::to_string(connected) + " connection(s) already made stay until you say otherwise."
                    : "";
  switch (scope) {
    case NoConnectorsChange::project:
      return "No connectors are suggested in " + std::string(project) + " from now on." + note;
    case NoConnectorsChange::all:
      return "No connectors are suggested in any project from now on." + note;
    case NoConnectorsChange::off:
      // Leaves the switch for the sentence at the end, which carries no note about existing
      // connections.
      break;
  }
  return "Connectors can be suggested in " + std::string(project) + " again.";
}

std::string connector_reach_phrase(const std::vector<Helper>& helpers) {
  // Without this, an empty list would give an empty phrase and leave a gap in the sentence it is
  // put into.
  if (helpers.empty()) return "no helper";
  std::string phrase;
  for (const Helper& helper : helpers) {
    // An orchestrator with no repository and an agent in /src/shop give "the orchestrators and the
    // agents in /src/shop". Duplicates are not merged, so two agents with no repository give "the
    // agents and the agents".
    if (!phrase.empty()) phrase += " and ";
    phrase += helper.role == HelperRole::orchestrator ? "the orchestrators" : "the agents";
    if (helper.repository) phrase += " in " + *helper.repository;
  }
  return phrase;
}

const json::Record<HelperArgument>& json_codec(json::Tag<HelperArgument>) {
  // Built once, on the first call, and kept for the life of the program, so the reference returned
  // stays valid.
  static const auto codec = json::record<HelperArgument>("Helper")
                                .field("role", &HelperArgument::role)
                                .field("repository", &HelperArgument::repository, json::defaulted)
                                .array_form();
  return codec;
}

std::vector<Helper> helpers_of(const std::vector<HelperArgument>& given) {
  std::vector<Helper> helpers;
  // Order and duplicates are kept, and nothing is checked here.
  for (const auto& h : given) helpers.push_back(Helper{h.role, h.repository});
  return helpers;
}

std::string connector_entries_values(const std::vector<Helper>& helpers) { return json::write_text(helpers); }

const json::Record<ConnectorsView>& json_codec(json::Tag<ConnectorsView>) {
  // The camelCase names are what readers of the JSON see, so renaming a member is harmless to them
  // but changing one of these strings is not.
  static const auto codec = json::record<ConnectorsView>("ConnectorsView")
                                .field("project", &ConnectorsView::project)
                                .field("library", &ConnectorsView::library)
                                .field("libraryProblem", &ConnectorsView::library_problem, json::optional)
                                .field("connections", &ConnectorsView::connections)
                                .field("noConnectors", &ConnectorsView::no_connectors, json::optional)
                                .field("mentioned", &ConnectorsView::mentioned);
  return codec;
}

}  // namespace morvik::ide
