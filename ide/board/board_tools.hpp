#pragma once
// The board as the agents work it through their tools: an orchestrator's board is the items of its
// seat, an agent's the items given to it. `run_board_tool` reads a tool call's arguments leniently
// (a text is trimmed; a missing key, another JSON type or blank text counts as absent), decides
// whether the caller may act on the item, calls the board's operations and words the answer the
// agent reads. The tool server hands it every call whose name begins with "board_".

#include <expected>
#include <string>
#include <string_view>

namespace morvik::json {
struct Value;
}

namespace morvik::ide {

struct BoardReach;
struct Session;

// The answer text, or the refusal text the agent reads as the tool's error. `arguments` is the
// call's JSON object. Safe from any thread; holds no lock of its own.
std::expected<std::string, std::string> run_board_tool(const BoardReach& reach, const Session& caller,
                                                       std::string_view tool, const json::Value& arguments);

}  // namespace morvik::ide
