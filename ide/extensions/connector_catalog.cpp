/*
 * Turns the connectors of the library's index into offers to show and into server entries to
 * connect with. Both lookups go through current_connectors, which picks the index and converts it
 * with library_connector; they then apply the status check themselves, one by skipping what isn't
 * current and the other by saying why. running_extension_host gives callers the host those lookups
 * take, or a sentence to show in its place. The codecs at the end name the fields of an offer in
 * JSON.
 */
#include "ide/extensions/connector_catalog.hpp"

#include "common/clock.hpp"
#include "common/json/read.hpp"
#include "extensions-host/library_check.hpp"
#include "extensions-model/library/kept.hpp"
#include "ide/extensions/library_start.hpp"

namespace morvik::ide {
namespace {

ConnectorServer server_of(const extensions::IndexConnectorServer& server) {
  return {server.transport, server.url, server.sign_in};
}

// An offer carries only the number of read and draft tools, but the names of the live ones. The
// full lists are kept beside it in LibraryConnector, because find_library_connector needs every
// name. unlisted_asks and verification aren't set here and keep their defaults, true and
// "verified".
LibraryConnector library_connector(const extensions::IndexConnector& connector) {
  LibraryConnector c;
  ConnectorOffer& offer = c.offer;
  offer.id = connector.id;
  offer.name = connector.name;
  offer.publisher = connector.publisher;
  offer.docs = connector.docs;
  // find_library_connector builds the same name from the id, and every full tool name contains it,
  // so the two must change together.
  offer.server_name = "morvik-" + connector.id;
  offer.sign_in = connector.server.sign_in;
  offer.url = connector.server.url;
  for (const auto& alternative : connector.alternatives) offer.alternatives.push_back(server_of(alternative));
  offer.reads = connector.tools.read.size();
  offer.drafts = connector.tools.draft.size();
  offer.live = connector.tools.live;
  offer.status = connector.status;
  offer.reviewed = connector.reviewed;
  offer.note = connector.note;
  offer.says = extensions::connector_says(connector);
  c.transport = connector.server.transport;
  c.read = connector.tools.read;
  c.draft = connector.tools.draft;
  c.live = connector.tools.live;
  return c;
}

// The connectors the library offers now: the index the host was given, else those of the stored
// index while it has not expired.
std::optional<ConnectorIndex> current_connectors(const DesktopExtensionHost& library) {
  // An index set on the host wins, and the disk isn't read at all.
  if (library.connector_index) return library.connector_index;
  const auto index = extensions::read_stored_library_index(library.extensions_folder(), library.library_trust);
  // The moment of expiry already counts as expired: at second 1000, an index with expires 1000
  // offers nothing. An index that can't be read and one that has expired give the same nullopt, so
  // callers have a single message for both.
  if (!index || now_secs() >= index->expires) return std::nullopt;
  ConnectorIndex connectors;
  // Withdrawn connectors are converted too. Dropping them here would make find_library_connector
  // call them unknown instead of naming their status.
  for (const auto& connector : index->connectors) connectors.connectors.push_back(library_connector(connector));
  return connectors;
}

}  // namespace

std::expected<std::shared_ptr<DesktopExtensionHost>, std::string> running_extension_host(const ExtensionsStore* store) {
  // A host that is present wins over any recorded problem, and a null store is treated like one
  // with nothing recorded.
  if (const auto* host = store ? store->extension_host.get() : nullptr) return *host;
  std::string why = "the extension host has not started";
  if (const auto* problem = store ? store->extension_host_error.get() : nullptr) {
    // Works on a copy, so the recorded reason stays as it was. The sentence below adds its own
    // full stop: "no space left." becomes "no space left" and then "no space left. See Settings".
    why = *problem;
    while (why.ends_with('.')) why.pop_back();
  }
  return std::unexpected("Extensions aren't running: " + why + ". See Settings \u203a Extensions.");
}

std::vector<ConnectorOffer> library_catalog_entries(const DesktopExtensionHost& library) {
  std::vector<ConnectorOffer> offers;
  const auto index = current_connectors(library);
  if (!index) return offers;
  for (const auto& connector : index->connectors) {
    if (connector.offer.status == "current") offers.push_back(connector.offer);
  }
  return offers;
}

std::expected<ConnectorConfig, std::string> find_library_connector(const DesktopExtensionHost& library,
                                                                   std::string_view id) {
  // Holds the converted index for the whole call, as the loop below works on references into it.
  const auto index = current_connectors(library);
  if (!index) {
    return std::unexpected(
        std::string("The library's index is not on this computer, or has expired, so no connector can be offered."));
  }
  for (const auto& connector : index->connectors) {
    if (connector.offer.id != id) continue;
    // The first entry with this id settles the answer. The status word goes straight into the
    // sentence, as in "Notes was withdrawn by the library".
    if (connector.offer.status != "current") {
      return std::unexpected(connector.offer.name + " was " + connector.offer.status +
                             " by the library, so it is not offered.");
    }
    ConnectorConfig config;
    config.server_name = "morvik-" + std::string(id);
    // Uses the connector's main server; the alternatives appear in the offer but not in this
    // entry.
    config.mcp_server = {connector.transport, connector.offer.url};
    // For the id board the prefix is "mcp__morvik-board__", so the tool list_cards becomes
    // "mcp__morvik-board__list_cards".
    const std::string prefix = "mcp__" + config.server_name + "__";
    for (const auto& name : connector.read) config.read.push_back(prefix + name);
    for (const auto& name : connector.draft) config.draft.push_back(prefix + name);
    for (const auto& name : connector.live) config.live.push_back(prefix + name);
    // A tool the server has but the index doesn't list is handled as live, in line with
    // unlisted_asks in the offer.
    config.unlisted_is_live = true;
    return config;
  }
  return std::unexpected("The library offers no connector " + std::string(id) + ".");
}

// The codec is built on the first call and lives until the program ends, so the returned reference
// stays valid.
const json::Record<ConnectorServer>& json_codec(json::Tag<ConnectorServer>) {
  static const auto codec = json::record<ConnectorServer>("ConnectorServer")
                                .field("transport", &ConnectorServer::transport)
                                .field("url", &ConnectorServer::url)
                                .field("signIn", &ConnectorServer::sign_in);
  return codec;
}

// `alternatives` holds ConnectorServer values, which is why that type has a codec of its own
// above. The strings are the names in the JSON, so changing one changes what readers of an offer
// must look for.
const json::Record<ConnectorOffer>& json_codec(json::Tag<ConnectorOffer>) {
  static const auto codec = json::record<ConnectorOffer>("ConnectorOffer")
                                .field("id", &ConnectorOffer::id)
                                .field("name", &ConnectorOffer::name)
                                .field("publisher", &ConnectorOffer::publisher)
                                .field("docs", &ConnectorOffer::docs)
                                .field("serverName", &ConnectorOffer::server_name)
                                .field("signIn", &ConnectorOffer::sign_in)
                                .field("url", &ConnectorOffer::url)
                                .field("alternatives", &ConnectorOffer::alternatives)
                                .field("reads", &ConnectorOffer::reads)
                                .field("drafts", &ConnectorOffer::drafts)
                                .field("live", &ConnectorOffer::live)
                                .field("unlistedAsks", &ConnectorOffer::unlisted_asks)
                                .field("status", &ConnectorOffer::status)
                                .field("reviewed", &ConnectorOffer::reviewed)
                                .field("note", &ConnectorOffer::note)
                                .field("verification", &ConnectorOffer::verification)
                                .field("says", &ConnectorOffer::says);
  return codec;
}

}  // namespace morvik::ide
