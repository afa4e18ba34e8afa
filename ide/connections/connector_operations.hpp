#pragma once
// What changes a project's connectors and the no-connectors setting, for the interface's
// Connections panel and the agents' connector tools. Each change reads the record, changes it and
// writes it back under the connections folder's lock, and answers one sentence either way.
// Connecting always goes through the extension library: only what it offers now, with its server
// entry.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fwd.hpp"
#include "ide/agents/session_record.hpp"
#include "ide/connection_records/connections_record.hpp"
#include "ide/connections/connections_context.hpp"
#include "ide/extensions/connector_catalog.hpp"

namespace morvik::json {
struct Value;
}

namespace morvik::ide {

// A project's connectors as the panel shows them.
struct ConnectorsView {
  std::string project;
  std::vector<ConnectorOffer> library;
  std::optional<std::string> library_problem;
  std::vector<Connection> connections;        // revoked ones included
  std::optional<NoConnectors> no_connectors;  // the setting in force
  std::vector<Mention> mentioned;
};

enum class NoConnectorsChange { project, all, off };

// Succeeds when a project is named exactly so; else the list's failure or "There is no project
// called "{name}".".
std::expected<void, std::string> require_project(const ConnectionsContext& context, std::string_view project);

std::expected<ConnectorsView, std::string> resolve_connector(ConnectionsContext& context, std::string_view project);
std::expected<std::string, std::string> connect_connector(ConnectionsContext& context, std::string_view project,
                                                          std::string_view id, std::vector<Helper> helpers,
                                                          std::string_view person);
std::expected<std::string, std::string> disconnect_connector(ConnectionsContext& context, std::string_view project,
                                                             std::string_view id);
std::expected<std::string, std::string> set_connector_helpers(ConnectionsContext& context, std::string_view project,
                                                              std::string_view id, std::vector<Helper> helpers);
std::expected<std::string, std::string> record_connector_sign_in(ConnectionsContext& context, const Session& asking,
                                                                 std::string_view project, std::string_view id,
                                                                 SignInState state);
std::expected<std::string, std::string> set_no_connectors(ConnectionsContext& context, std::string_view project,
                                                          NoConnectorsChange scope, std::string_view person);

// The project's own setting when it has one, else the one for every project.
std::optional<NoConnectors> connections_for_project(const std::filesystem::path& data_folder, std::string_view project);

// "no helper", or "the orchestrators" / "the agents" (each " in {repository}" when it has one)
// joined with " and ".
std::string connector_reach_phrase(const std::vector<Helper>& helpers);

// A helper as a caller names it: {role, repository?} or [role, repository?] (a stored helper is an
// object only).
struct HelperArgument {
  HelperRole role = HelperRole::agent;
  std::optional<std::string> repository;
};
const json::Record<HelperArgument>& json_codec(json::Tag<HelperArgument>);
std::vector<Helper> helpers_of(const std::vector<HelperArgument>& given);

// The helpers as the tools answer them: [{"role", "repository"?}, …].
std::string connector_entries_values(const std::vector<Helper>& helpers);

// {"project", "library", "libraryProblem", "connections", "noConnectors", "mentioned"}, absent
// values as null.
const json::Record<ConnectorsView>& json_codec(json::Tag<ConnectorsView>);

}  // namespace morvik::ide
