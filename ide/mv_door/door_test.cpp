/*
 * Checks how a tool name and its optional argument text become either a typed call or an error
 * sentence. One helper turns both outcomes into text, so a single table of cases can cover them.
 */
#include "ide/mv_door/door.hpp"

#include <gtest/gtest.h>

namespace morvik::ide::door {
namespace {

// The parsed document lives in this function because the door gets a pointer into it. A null
// pointer stands for a call without arguments, which `report` answers by naming its missing
// `state`.
std::string door_text(std::string_view name, std::optional<std::string_view> args) {
  std::optional<json::Document> parsed;
  if (args) parsed = *json::parse(*args);
  auto call = door(name, parsed ? &parsed->root() : nullptr);
  return call ? "typed " + std::string(tool_name(call->kind)) : call.error();
}

TEST(Door, ChecksTheNameExactlyAndTypesTheArgumentsAsThatToolsInput) {
  struct Case {
    std::string_view name;
    std::optional<std::string_view> args;
    std::string_view expected;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"whats_new", std::nullopt, "typed whats_new"},
           {"person_focus", "{}", "typed person_focus"},
           {"talk_status", R"({"seat":"main"})", "typed talk_status"},
           {"Report", "{}", "There is no orchestrator tool `Report`."},
           {"report ", "{}", "There is no orchestrator tool `report `."},
           {"report", std::nullopt, "`report` was given arguments it does not take (missing field `state`)."},
           {"add_task", R"({"project":7})",
            "`add_task` was given arguments it does not take (invalid type: integer `7`, expected a string)."},
       })
    EXPECT_EQ(door_text(c.name, c.args), c.expected) << c.name;
}

}  // namespace
}  // namespace morvik::ide::door
