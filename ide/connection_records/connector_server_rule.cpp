/*
 * Decides whether a connector entry may be used, returning a sentence for the first rule it
 * breaks, or none when it passes all. The server name is checked first, because the later
 * sentences and the tool prefix are built from it.
 */
#include "ide/connection_records/connector_server_rule.hpp"

#include "common/text/ascii.hpp"
#include "ide/connection_records/tool_names.hpp"

namespace morvik::ide {
namespace {

bool good_server_name(std::string_view name) {
  // The prefix has 7 characters, so a size of 8 demands at least one more: "morvik-" fails,
  // "morvik-a" passes.
  if (name.size() < 8 || !name.starts_with("morvik-")) return false;
  for (const char c : name) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit && c != '-' && c != '_') return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> check_connector_server(const ConnectorConfig& entry) {
  const std::string& server = entry.server_name;
  if (!good_server_name(server)) {
    return "A connector's server is named morvik-<letters, digits, - or _>; \"" + server + "\" is not.";
  }
  const std::string& type = entry.mcp_server.type;
  if (type != "http" && type != "sse") {
    return server + ": only a server reached over http or sse can be connected for now, not \"" + type + "\".";
  }
  const std::string& url = entry.mcp_server.url;
  if (!url.starts_with("https://") && !url.starts_with("http://127.0.0.1:") && !url.starts_with("http://localhost:")) {
    return server + ": a connector's server is reached over https, or on this computer; not " + url + ".";
  }
  if (!entry.unlisted_is_live) return server + ": a tool in no class is live; an entry that says otherwise is refused.";
  // For "morvik-docs" the prefix is "mcp__morvik-docs__"; a null pointer means no listed tool was
  // found foreign to it.
  if (const std::string* foreign = first_foreign_tool_name("mcp__" + server + "__", entry)) {
    return server + ": the tool " + *foreign + " is not one of its own server's.";
  }
  return std::nullopt;
}

}  // namespace morvik::ide
