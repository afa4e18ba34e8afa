#pragma once
// A project's connector as people add one, for the benchmarks that prepare a session: an HTTP
// server, ten reading tools and one that publishes, offered to the project's agents.

#include <string>

#include "ide/connection_records/connections_record.hpp"

namespace morvik::bench {

inline ide::Connection agents_connector(const std::string& name) {
  ide::Connection c;
  c.connector = name;
  c.config.server_name = "morvik-" + name;
  c.config.mcp_server = {"http", "https://" + name + ".example/mcp"};
  for (int i = 0; i < 10; ++i) c.config.read.push_back("mcp__morvik-" + name + "__read_" + std::to_string(i));
  c.config.live = {"mcp__morvik-" + name + "__publish"};
  c.helpers = {{ide::HelperRole::agent, {}}};
  c.added_by = "Ana";
  c.added_at = 7;
  return c;
}

}  // namespace morvik::bench
