/*
 * Checks first_foreign_tool_name with single names against one prefix, then the order in which it
 * goes through the three lists.
 */
#include "ide/connection_records/tool_names.hpp"

#include <gtest/gtest.h>

#include <initializer_list>

namespace morvik::ide {
namespace {

constexpr std::string_view k_prefix = "mcp__morvik-docs__";

TEST(FirstForeignToolName, ANameMustBeThePrefixAndMore) {
  struct Row {
    std::string_view name;
    bool foreign;
  };
  // The comparison heeds letter case: MCP__ and morvik-Docs are foreign though they differ from
  // the prefix in nothing else. The empty name is foreign because it is shorter than the prefix.
  for (const Row& row : std::initializer_list<Row>{
           {"mcp__morvik-docs__", true},
           {"mcp__morvik-docs__x", false},
           {"mcp__morvik-docs__search__deep", false},
           {"mcp__morvik-do", true},
           {"", true},
           {"MCP__morvik-docs__x", true},
           {"mcp__morvik-Docs__x", true},
           {"mcp__morvik-other__x", true},
       }) {
    const ConnectorConfig config{.server_name = "morvik-docs", .read = {std::string(row.name)}};
    EXPECT_EQ(first_foreign_tool_name(k_prefix, config) != nullptr, row.foreign) << row.name;
  }
}

TEST(FirstForeignToolName, ReadThenDraftThenLiveEachInOrder) {
  const std::string ok = "mcp__morvik-docs__ok";
  ConnectorConfig config{.server_name = "morvik-docs", .read = {ok, "r1", "r2"}, .draft = {"d1"}, .live = {"l1"}};
  // Addresses are compared, so the answer must be the element inside config and not an equal
  // string elsewhere. r1 at index 1 comes before r2, d1 and l1.
  EXPECT_EQ(first_foreign_tool_name(k_prefix, config), &config.read[1]);
  config.read = {ok};
  EXPECT_EQ(first_foreign_tool_name(k_prefix, config), &config.draft[0]);
  config.draft = {};
  EXPECT_EQ(first_foreign_tool_name(k_prefix, config), &config.live[0]);
  config.live = {ok};
  EXPECT_EQ(first_foreign_tool_name(k_prefix, config), nullptr);
  EXPECT_EQ(first_foreign_tool_name(k_prefix, ConnectorConfig{}), nullptr);
}

}  // namespace
}  // namespace morvik::ide
