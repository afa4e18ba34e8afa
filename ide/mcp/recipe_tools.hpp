#pragma once
// The road recipe runs take to the program's own tools: a tool step runs its tool as an agent's call
// does, in the name of the session that runs the recipe. Start-up registers it as a RecipeToolRoad.

#include <expected>
#include <string>
#include <string_view>

#include "ide/agents/session_record.hpp"
#include "ide/state/state_registry.hpp"

namespace morvik::json {
struct Value;
}

namespace morvik::ide {

// Runs the built-in tool `tool` for `caller`: the text items of its answer joined with line feeds,
// or its refusal ("There is no tool called {tool}." for a seat that may not call it).
std::expected<std::string, std::string> builtin_tool_text(const StateRegistry& states, const Session& caller,
                                                          std::string_view tool, const json::Value& arguments);

}  // namespace morvik::ide
