/*
 * Maps the connection records to and from JSON through one codec per type, which the reader and
 * writer pick by json::Tag. Each codec is a function-local static, built on first use and then
 * shared by reference. The order of the field calls is the order of the written keys, so moving
 * one changes the files. A field without flags must be present; `defaulted` keeps the member's
 * initial value when the key is absent, and `optional | omit_empty` reads absent or null as none
 * and writes no key.
 */
#include "ide/connection_records/connections_record.hpp"

#include "common/json/read.hpp"

namespace morvik::ide {

using json::defaulted;
using json::omit_empty;
using json::optional;

// `type` is a plain string here, so any transport word reads; check_connector_server is what
// narrows it to http or sse.
const json::Record<McpServer>& json_codec(json::Tag<McpServer>) {
  static const auto codec =
      json::record<McpServer>("McpServer").field("type", &McpServer::type).field("url", &McpServer::url);
  return codec;
}

// Without "unlistedIsLive" the member keeps its initial true, so tools in no list count as live by
// default.
const json::Record<ConnectorConfig>& json_codec(json::Tag<ConnectorConfig>) {
  static const auto codec = json::record<ConnectorConfig>("ConnectorConfig")
                                .field("serverName", &ConnectorConfig::server_name)
                                .field("mcpServer", &ConnectorConfig::mcp_server)
                                .field("read", &ConnectorConfig::read, defaulted)
                                .field("draft", &ConnectorConfig::draft, defaulted)
                                .field("live", &ConnectorConfig::live, defaulted)
                                .field("unlistedIsLive", &ConnectorConfig::unlisted_is_live, defaulted);
  return codec;
}

const json::Words<NoConnectorsScope>& json_codec(json::Tag<NoConnectorsScope>) {
  static const json::Words<NoConnectorsScope> codec(
      "NoConnectorsScope", {{"project", NoConnectorsScope::project}, {"all", NoConnectorsScope::all}});
  return codec;
}

// Words match exactly: "desktop-app" is written with a hyphen unlike its enumerator, and "OAuth"
// is not "oauth". Renaming a word makes files that hold the old one unreadable.
const json::Words<SignInKind>& json_codec(json::Tag<SignInKind>) {
  static const json::Words<SignInKind> codec(
      "SignInKind",
      {{"oauth", SignInKind::oauth}, {"desktop-app", SignInKind::desktop_app}, {"none", SignInKind::none}});
  return codec;
}

const json::Words<SignInState>& json_codec(json::Tag<SignInState>) {
  static const json::Words<SignInState> codec("SignInState", {{"unknown", SignInState::unknown},
                                                              {"signed-in", SignInState::signed_in},
                                                              {"needs-sign-in", SignInState::needs_sign_in}});
  return codec;
}

const json::Words<HelperRole>& json_codec(json::Tag<HelperRole>) {
  static const json::Words<HelperRole> codec(
      "HelperRole", {{"orchestrator", HelperRole::orchestrator}, {"agent", HelperRole::agent}});
  return codec;
}

const json::Record<NoConnectors>& json_codec(json::Tag<NoConnectors>) {
  static const auto codec = json::record<NoConnectors>("NoConnectors")
                                .field("scope", &NoConnectors::scope)
                                .field("by", &NoConnectors::by)
                                .field("at", &NoConnectors::at);
  return codec;
}

// A missing or null repository reads as none, which widens the helper to every repository, so code
// that means a single one must set it.
const json::Record<Helper>& json_codec(json::Tag<Helper>) {
  static const auto codec = json::record<Helper>("Helper")
                                .field("role", &Helper::role)
                                .field("repository", &Helper::repository, optional | omit_empty);
  return codec;
}

// "state" is required inside the object, although Connection lets the whole object be absent. A
// sign-in never checked is written as {"state": "unknown"} alone.
const json::Record<SignIn>& json_codec(json::Tag<SignIn>) {
  static const auto codec = json::record<SignIn>("SignIn")
                                .field("state", &SignIn::state)
                                .field("checkedAt", &SignIn::checked_at, optional | omit_empty)
                                .field("by", &SignIn::by, optional | omit_empty);
  return codec;
}

// Both keys are required: {"at": 3} without "why" makes the whole project's text unreadable, not
// just this entry.
const json::Record<Revoked>& json_codec(json::Tag<Revoked>) {
  static const auto codec = json::record<Revoked>("Revoked").field("at", &Revoked::at).field("why", &Revoked::why);
  return codec;
}

// Without omit_empty the two optional strings are written even when none, as "claudeCode": null
// and "note": null.
const json::Record<Here>& json_codec(json::Tag<Here>) {
  static const auto codec = json::record<Here>("Here")
                                .field("claudeCode", &Here::claude_code, optional)
                                .field("note", &Here::note, optional)
                                .field("refused", &Here::refused);
  return codec;
}

// One connection that lacks a required key makes the whole record unreadable; the project then
// reads as empty and its file is set aside at the next save. A newly added field therefore needs
// `defaulted` or `optional`, or files already on disk stop reading.
const json::Record<Connection>& json_codec(json::Tag<Connection>) {
  static const auto codec = json::record<Connection>("Connection")
                                .field("connector", &Connection::connector)
                                .field("config", &Connection::config)
                                .field("signInKind", &Connection::sign_in_kind)
                                .field("helpers", &Connection::helpers, defaulted)
                                .field("signIn", &Connection::sign_in, defaulted)
                                .field("addedBy", &Connection::added_by)
                                .field("addedAt", &Connection::added_at)
                                .field("via", &Connection::via, optional | omit_empty)
                                .field("revoked", &Connection::revoked, optional | omit_empty)
                                .field("here", &Connection::here, optional | omit_empty);
  return codec;
}

const json::Record<Mention>& json_codec(json::Tag<Mention>) {
  static const auto codec = json::record<Mention>("Mention")
                                .field("what", &Mention::what)
                                .field("at", &Mention::at)
                                .field("by", &Mention::by);
  return codec;
}

// Only "project" is required. {"project": "Shop"} reads, and is written back with "connections":
// [] added, while an empty "mentioned" is left out.
const json::Record<Connections>& json_codec(json::Tag<Connections>) {
  static const auto codec = json::record<Connections>("Connections")
                                .field("project", &Connections::project)
                                .field("noConnectors", &Connections::no_connectors, optional | omit_empty)
                                .field("connections", &Connections::connections, defaulted)
                                .field("mentioned", &Connections::mentioned, defaulted | omit_empty);
  return codec;
}

// Unknown keys are skipped and not kept in the record, so a read followed by a save removes them
// from the file.
std::expected<Connections, std::string> deserialize_connections(std::string_view text) {
  return json::read_text<Connections>(text);
}

std::string serialize_connections(const Connections& record) {
  return json::write_text(record, json::Layout::pretty) + "\n";
}

// The outer result tells whether the text parsed, the inner one whether a setting is there: "null"
// succeeds with none, while an empty text fails.
std::expected<std::optional<NoConnectors>, std::string> deserialize_no_connectors(std::string_view text) {
  return json::read_text<std::optional<NoConnectors>>(text);
}

std::string serialize_no_connectors(const std::optional<NoConnectors>& setting) {
  return json::write_text(setting, json::Layout::pretty) + "\n";
}

}  // namespace morvik::ide
