/*
 * Turns the panel's JSON arguments into calls on the connector operations and answers with the
 * state that results. The viewing and changing commands share changed_view, which finds the
 * ConnectionsContext, runs one change and then builds the project's view again. The pending asks
 * and the gate decisions answer lists of their own, and they give an empty list where changed_view
 * gives an error when the context is missing.
 */
#include "ide/connections/connector_commands.hpp"

#include "common/json/read.hpp"
#include "ide/command/project_args.hpp"
#include "ide/command/registry.hpp"
#include "ide/connections/connector_operations.hpp"
#include "ide/connections/proof_commands.hpp"
#include "ide/inbox/connector_asks.hpp"
#include "ide/projects/person.hpp"
#include "ide/sessions/session_registry.hpp"

namespace morvik::ide {
namespace {

constexpr std::string_view k_unavailable = "the program's state is unavailable";
constexpr std::string_view k_helper_ended = "No longer waiting: the helper ended.";

struct ScopeArgs {
  std::string project;
  // Absent and null both read as no value, which set_scope takes as switching the setting off.
  std::optional<NoConnectorsScope> scope;
};
struct ConnectorArgs {
  std::string project;
  std::string connector;
};
struct HelpersArgs {
  std::string project;
  std::string connector;
  std::vector<HelperArgument> helpers;
};

// The Tag argument picks the codec for a type, and the static record is built once, on the first
// call. A field not marked optional must be present in the arguments.
const json::Record<ScopeArgs>& json_codec(json::Tag<ScopeArgs>) {
  static const auto codec = json::record<ScopeArgs>("ScopeArgs")
                                .field("project", &ScopeArgs::project)
                                .field("scope", &ScopeArgs::scope, json::optional);
  return codec;
}
const json::Record<ConnectorArgs>& json_codec(json::Tag<ConnectorArgs>) {
  static const auto codec = json::record<ConnectorArgs>("ConnectorArgs")
                                .field("project", &ConnectorArgs::project)
                                .field("connector", &ConnectorArgs::connector);
  return codec;
}
const json::Record<HelpersArgs>& json_codec(json::Tag<HelpersArgs>) {
  static const auto codec = json::record<HelpersArgs>("HelpersArgs")
                                .field("project", &HelpersArgs::project)
                                .field("connector", &HelpersArgs::connector)
                                .field("helpers", &HelpersArgs::helpers);
  return codec;
}

using View = std::expected<ConnectorsView, std::string>;

// Runs a change and answers the project's view afterwards; a failed change answers its sentence.
template <class Change>
View changed_view(CommandContext& ctx, const std::string& project, Change change) {
  auto context = ctx.state<ConnectionsContext>();
  // Checked before the change runs, so nothing is altered when there is no context.
  if (!context) return std::unexpected(std::string(k_unavailable));
  // Only the failure sentence gets out. On success the change's own text, such as "Board is
  // already connected to Shop.", is dropped and the view takes its place.
  if (auto done = change(*context); !done) return std::unexpected(std::move(done.error()));
  // This step can fail and can write: an unknown project is refused here even when the change did
  // nothing, and a connection whose connector the library has withdrawn is marked revoked while
  // the view is built.
  return resolve_connector(*context, project);
}

View view(const ProjectArgs& a, CommandContext& ctx) {
  // A change that does nothing and succeeds; the empty text is never shown.
  return changed_view(ctx, a.project, [](ConnectionsContext&) { return std::expected<std::string, std::string>(""); });
}

View set_scope(const ScopeArgs& a, CommandContext& ctx) {
  // Capturing the arguments by reference holds because changed_view runs the lambda before it
  // returns.
  return changed_view(ctx, a.project, [&](ConnectionsContext& context) {
    // No scope gives off, "project" gives project, and the one value left gives all.
    const auto scope = !a.scope                                 ? NoConnectorsChange::off
                       : *a.scope == NoConnectorsScope::project ? NoConnectorsChange::project
                                                                : NoConnectorsChange::all;
    return set_no_connectors(context, a.project, scope, person_name(context.data_folder));
  });
}

View connect(const HelpersArgs& a, CommandContext& ctx) {
  return changed_view(ctx, a.project, [&](ConnectionsContext& context) {
    return connect_connector(context, a.project, a.connector, helpers_of(a.helpers), person_name(context.data_folder));
  });
}

View remove(const ConnectorArgs& a, CommandContext& ctx) {
  return changed_view(ctx, a.project, [&](ConnectionsContext& context) {
    return disconnect_connector(context, a.project, a.connector);
  });
}

View helpers(const HelpersArgs& a, CommandContext& ctx) {
  return changed_view(ctx, a.project, [&](ConnectionsContext& context) {
    return set_connector_helpers(context, a.project, a.connector, helpers_of(a.helpers));
  });
}

// Listing also tidies up: an open ask whose helper is no longer live is answered with
// k_helper_ended instead of being listed, so it does not come back on the next call.
std::expected<std::vector<Stored>, std::string> pending_asks(CommandContext& ctx) {
  auto context = ctx.state<ConnectionsContext>();
  if (!context || !context->inbox) return std::vector<Stored>{};
  std::vector<Stored> waiting;
  for (Stored& card : inbox_items_sorted(*context->inbox)) {
    // Cards of other kinds and asks already answered are neither listed nor touched.
    if (card.kind != k_waiting_kind || card.answer) continue;
    // A session that can't be found counts as ended, and so does each sender when there is no
    // session registry.
    const auto session = context->sessions ? find_session(*context->sessions, card.from_session) : std::nullopt;
    if (session && session->live)
      waiting.push_back(std::move(card));
    else
      (void)answer_connector_asks(*context->inbox, card.from_session, k_helper_ended);
  }
  return waiting;
}

std::expected<std::vector<GateDecision>, std::string> gate_decisions(CommandContext& ctx) {
  auto context = ctx.state<ConnectionsContext>();
  if (!context) return std::vector<GateDecision>{};
  // The answer is made from a copy, so later decisions do not alter a list already taken.
  return gate_decisions_copy(context->gate_decisions);
}

}  // namespace

void register_connections_commands(CommandRegistry& commands) {
  // Every command added here but connector_gate_decisions is marked as blocking work, since they
  // go to stores that keep files. The gate decisions are copied from the context's memory.
  const CommandOptions blocking{.work = Work::blocking};
  commands.add("connectors_view", view, blocking);
  commands.add("no_connectors_set", set_scope, blocking);
  commands.add("connector_connect", connect, blocking);
  commands.add("connector_remove", remove, blocking);
  commands.add("connector_helpers", helpers, blocking);
  commands.add("connector_pending_asks", pending_asks, blocking);
  commands.add("connector_gate_decisions", gate_decisions);
  register_proof_commands(commands);
}

}  // namespace morvik::ide
