#pragma once
// The stored form of a project's connectors: which connectors are connected, for which helpers,
// how each signs in; the person's wish that no connectors be suggested; and what agents already
// told the person cannot be done here. Read strictly (a key twice, a missing required key, a wrong
// type, a null where none is allowed or an unknown word makes the whole text unreadable; unknown
// keys are passed over) and written as pretty JSON with a fixed key order.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fwd.hpp"
#include "ide/connection_records/connector_config.hpp"

namespace morvik::ide {

enum class NoConnectorsScope { project, all };
enum class SignInKind { oauth, desktop_app, none };
enum class SignInState { unknown, signed_in, needs_sign_in };
enum class HelperRole { orchestrator, agent };

struct NoConnectors {
  NoConnectorsScope scope = NoConnectorsScope::project;
  std::string by;
  std::uint64_t at = 0;
};

struct Helper {
  HelperRole role = HelperRole::agent;
  std::optional<std::string> repository;  // none: any repository
};

struct SignIn {
  SignInState state = SignInState::unknown;
  std::optional<std::uint64_t> checked_at;
  std::optional<std::string> by;
};

struct Revoked {
  std::uint64_t at = 0;
  std::string why;
};

struct Here {
  std::optional<std::string> claude_code;
  std::optional<std::string> note;
  bool refused = false;
};

struct Connection {
  std::string connector;
  ConnectorConfig config;
  SignInKind sign_in_kind = SignInKind::none;
  std::vector<Helper> helpers;
  SignIn sign_in;
  std::string added_by;
  std::uint64_t added_at = 0;
  std::optional<std::string> via;
  std::optional<Revoked> revoked;
  std::optional<Here> here;
};

struct Mention {
  std::string what;
  std::uint64_t at = 0;
  std::string by;
};

struct Connections {
  std::string project;
  std::optional<NoConnectors> no_connectors;
  std::vector<Connection> connections;
  std::vector<Mention> mentioned;
};

// One JSON value with only white space around it, read as a project's record.
std::expected<Connections, std::string> deserialize_connections(std::string_view text);
// The pretty document of the record, with one line feed after it.
std::string serialize_connections(const Connections& record);
// The optional setting of `_all.json`: null is none.
std::expected<std::optional<NoConnectors>, std::string> deserialize_no_connectors(std::string_view text);
std::string serialize_no_connectors(const std::optional<NoConnectors>& setting);

const json::Words<NoConnectorsScope>& json_codec(json::Tag<NoConnectorsScope>);
const json::Words<SignInKind>& json_codec(json::Tag<SignInKind>);
const json::Words<SignInState>& json_codec(json::Tag<SignInState>);
const json::Words<HelperRole>& json_codec(json::Tag<HelperRole>);
const json::Record<NoConnectors>& json_codec(json::Tag<NoConnectors>);
const json::Record<Helper>& json_codec(json::Tag<Helper>);
const json::Record<SignIn>& json_codec(json::Tag<SignIn>);
const json::Record<Revoked>& json_codec(json::Tag<Revoked>);
const json::Record<Here>& json_codec(json::Tag<Here>);
const json::Record<Connection>& json_codec(json::Tag<Connection>);
const json::Record<Mention>& json_codec(json::Tag<Mention>);
const json::Record<Connections>& json_codec(json::Tag<Connections>);

}  // namespace morvik::ide
