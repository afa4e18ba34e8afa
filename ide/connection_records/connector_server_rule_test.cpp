/*
 * Feeds check_connector_server one passing entry with a single edit per row and compares the whole
 * answer: nothing, or the exact sentence of the first problem. A new wording in the rule therefore
 * needs the same wording in this table.
 */
#include "ide/connection_records/connector_server_rule.hpp"

#include <gtest/gtest.h>

namespace morvik::ide {
namespace {

// The tool names carry the server's name between mcp__ and __, so a row that changes only
// server_name makes these tools foreign too. Such rows still expect the sentence about the name,
// which pins that the name is judged before the tools.
ConnectorConfig good() {
  return {.server_name = "morvik-docs_2",
          .mcp_server = {"http", "https://docs.example/mcp"},
          .read = {"mcp__morvik-docs_2__search"},
          .live = {"mcp__morvik-docs_2__publish"}};
}

TEST(ConnectorServerRule, TheFirstProblemIsNamed) {
  struct Case {
    std::string_view label;
    std::function<void(ConnectorConfig&)> change;
    std::optional<std::string> sentence;
  };
  const std::vector<Case> cases = {
      {"passes", [](ConnectorConfig&) {}, std::nullopt},
      {"empty lists", [](ConnectorConfig& c) { c.read.clear(), c.live.clear(); }, std::nullopt},
      {"127.0.0.1 with a port", [](ConnectorConfig& c) { c.mcp_server.url = "http://127.0.0.1:8080/mcp"; },
       std::nullopt},
      {"sse", [](ConnectorConfig& c) { c.mcp_server.type = "sse"; }, std::nullopt},
      {"the prefix alone", [](ConnectorConfig& c) { c.server_name = "morvik-"; },
       R"(A connector's server is named morvik-<letters, digits, - or _>; "morvik-" is not.)"},
      {"capital", [](ConnectorConfig& c) { c.server_name = "Morvik-docs"; },
       R"(A connector's server is named morvik-<letters, digits, - or _>; "Morvik-docs" is not.)"},
      {"a dot", [](ConnectorConfig& c) { c.server_name = "morvik-d.x"; },
       R"(A connector's server is named morvik-<letters, digits, - or _>; "morvik-d.x" is not.)"},
      {"HTTP", [](ConnectorConfig& c) { c.mcp_server.type = "HTTP"; },
       R"(morvik-docs_2: only a server reached over http or sse can be connected for now, not "HTTP".)"},
      {"localhost without a port", [](ConnectorConfig& c) { c.mcp_server.url = "http://localhost/mcp"; },
       "morvik-docs_2: a connector's server is reached over https, or on this computer; not http://localhost/mcp."},
      {"unclassed not live", [](ConnectorConfig& c) { c.unlisted_is_live = false; },
       "morvik-docs_2: a tool in no class is live; an entry that says otherwise is refused."},
      {"the tool prefix alone", [](ConnectorConfig& c) { c.draft = {"mcp__morvik-docs_2__"}; },
       "morvik-docs_2: the tool mcp__morvik-docs_2__ is not one of its own server's."},
      {"read named before live", [](ConnectorConfig& c) { c.read = {"mcp__other__a"}, c.live = {"mcp__other__b"}; },
       "morvik-docs_2: the tool mcp__other__a is not one of its own server's."},
  };
  for (const auto& c : cases) {
    // Each row edits its own new entry, so no change carries over into the next row.
    ConnectorConfig entry = good();
    c.change(entry);
    EXPECT_EQ(check_connector_server(entry), c.sentence) << c.label;
  }
}

}  // namespace
}  // namespace morvik::ide
