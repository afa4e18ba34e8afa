#pragma once
// A connector: another MCP server a project lets its agents use, with its tools sorted into three
// classes by name. Only the members the tool-name check reads are here so far.

#include <string>
#include <vector>

namespace morvik::ide {

struct ConnectorConfig {
  std::string server_name;         // "morvik-" and a name
  std::vector<std::string> read;   // tools that only read
  std::vector<std::string> draft;  // tools that prepare a change
  std::vector<std::string> live;   // tools that change something outside
};

}  // namespace morvik::ide
