#pragma once
// The Connections panel's commands: the project's connectors view (built again after every
// change, so the panel redraws from one answer), connecting, removing, choosing helpers, the
// no-connectors setting, and the connector asks helpers still wait on.

namespace morvik::ide {

class CommandRegistry;

// connectors_view, no_connectors_set, connector_connect, connector_remove, connector_helpers,
// connector_pending_asks.
void register_connections_commands(CommandRegistry& commands);

}  // namespace morvik::ide
