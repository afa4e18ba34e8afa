#pragma once
// The extension library's connector catalogue as the connectors feature reads it: the offers of
// the library's index, and the server entry of one offer. They come from the index the host was
// given, or else from the library's index stored on this computer, verified again on every call and
// offering nothing once it has expired.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/json/fwd.hpp"
#include "ide/connection_records/connector_config.hpp"

namespace morvik::ide {

struct DesktopExtensionHost;
struct ExtensionsStore;

struct ConnectorServer {
  std::string transport;
  std::string url;
  std::string sign_in;
};

struct ConnectorOffer {
  std::string id;
  std::string name;
  std::string publisher;
  std::string docs;
  std::string server_name;  // "morvik-" + id
  std::string sign_in;      // "oauth", "desktop-app", or another word for none
  std::string url;
  std::vector<ConnectorServer> alternatives;
  std::uint64_t reads = 0;
  std::uint64_t drafts = 0;
  std::vector<std::string> live;
  bool unlisted_asks = true;
  std::string status;  // "current" for what is offered
  std::string reviewed;
  std::string note;
  std::string verification = "verified";
  std::string says;
};

// One connector of the library's index: its offer, its transport and the names of its tools.
struct LibraryConnector {
  ConnectorOffer offer;
  std::string transport;
  std::vector<std::string> read;
  std::vector<std::string> draft;
  std::vector<std::string> live;
};

struct ConnectorIndex {
  std::vector<LibraryConnector> connectors;
};

// The running extension host; "Extensions aren't running: {why}. See Settings › Extensions." with
// the recorded reason (its trailing full stops removed), or with "the extension host has not
// started" when none was recorded or there is no store.
std::expected<std::shared_ptr<DesktopExtensionHost>, std::string> running_extension_host(const ExtensionsStore* store);

// The offers whose status is "current", in index order; empty without an index or once it expired.
std::vector<ConnectorOffer> library_catalog_entries(const DesktopExtensionHost& library);

// The server entry of an offered connector: "morvik-" + id, the transport and address, the tool
// lists as full tool names, unlisted tools live. Fails with "The library's index is not on this
// computer, or has expired, so no connector can be offered.", "The library offers no connector
// {id}." or "{name} was {status} by the library, so it is not offered.".
std::expected<ConnectorConfig, std::string> find_library_connector(const DesktopExtensionHost& library,
                                                                   std::string_view id);

const json::Record<ConnectorServer>& json_codec(json::Tag<ConnectorServer>);
const json::Record<ConnectorOffer>& json_codec(json::Tag<ConnectorOffer>);

}  // namespace morvik::ide
