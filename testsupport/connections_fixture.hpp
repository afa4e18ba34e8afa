#pragma once
// What window tests need to give a project connectors before the program starts.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace morvik::testing {

// The connections file of a project: its slug, a hyphen and the low 32 bits of the FNV-1a hash of
// its name, as the program names it.
inline std::string connections_file(std::string_view project, std::string_view slug) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const unsigned char byte : project) hash = (hash ^ byte) * 0x100000001b3ull;
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(hash & 0xffffffffu));
  return std::string(slug) + "-" + hex + ".json";
}

// A project's connections file text with one connector, "board", connected for its agents: a
// helper started in the project is given its key and the tool server's address.
inline std::string board_for_agents(std::string_view project) {
  return R"({"project": ")" + std::string(project) +
         R"(", "connections": [{"connector": "board", "config": {"serverName": "morvik-board",)"
         R"( "mcpServer": {"type": "http", "url": "https://board.example/mcp"}}, "signInKind": "oauth",)"
         R"( "helpers": [{"role": "agent"}], "addedBy": "Ana", "addedAt": 5}]})";
}

}  // namespace morvik::testing
