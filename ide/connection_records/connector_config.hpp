#pragma once
// A connector: another MCP server a project lets its agents use, with its tools sorted into three
// classes by name ("mcp__" + server name + "__" + tool; an entry ending in "*" covers every tool
// that begins with what precedes it).

#include <string>
#include <vector>

#include "common/json/fwd.hpp"

namespace morvik::ide {

struct McpServer {
  std::string type;  // the transport: "http" or "sse"
  std::string url;
};

struct ConnectorConfig {
  std::string server_name;  // "morvik-" and a name
  McpServer mcp_server;
  std::vector<std::string> read;   // tools that only read
  std::vector<std::string> draft;  // tools that prepare a change
  std::vector<std::string> live;   // tools that change something outside
  bool unlisted_is_live = true;    // a tool in no list counts as live
};

const json::Record<McpServer>& json_codec(json::Tag<McpServer>);
// {"serverName", "mcpServer", "read", "draft", "live", "unlistedIsLive"}; the lists and the flag
// may be absent (empty, true) and are always written.
const json::Record<ConnectorConfig>& json_codec(json::Tag<ConnectorConfig>);

}  // namespace morvik::ide
