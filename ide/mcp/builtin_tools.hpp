#pragma once
// The program's own tools for agents: the one table of their names with who may call each, and the
// dispatcher that turns a name into the tool's work on behalf of an asking session. A tool that a
// session may not call answers exactly as a name no tool has: "There is no tool called {name}.".
// Runs on a blocking worker; the tools take each store's lock only for one read or write.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "ide/mcp/tool_arguments.hpp"
#include "ide/state/state_registry.hpp"

namespace morvik::json {
struct Value;
}

namespace morvik::ide {

struct SessionsContext;
struct ToolCallContext;

// Who may call a tool.
enum class ToolSeat : std::uint8_t {
  everyone,
  orchestrators,       // any session whose role is orchestrator, whatever its level
  agents,              // role agent only (helpers started to work)
  split_seat,          // an orchestrator seat whose Talk is split from the loop
  main_orchestrator,   // the main orchestrator only
  lead_orchestrators,  // the main or a project orchestrator
};

// The tool's work: the answer text or the refusal the agent reads.
using ToolBody = std::expected<std::string, std::string> (*)(const ToolCallContext& call);
// A tool whose answer may hold more than one item (a picture beside its words).
using ToolItemsBody = ToolResult (*)(const ToolCallContext& call);

// When the dispatcher holds a tool's arguments to what one call may carry (`arguments_past_limits`).
enum class ArgumentSizes : std::uint8_t {
  before_body,  // before the body runs: nothing is read, stored or sent past them
  by_body,      // the body checks them where its own earlier refusals end (the loop's tools)
  whole_file,   // before the body runs, its `text` left to the request's own limit: a whole file
};

struct BuiltinTool {
  std::string_view name;
  ToolSeat seat;
  ToolBody body = nullptr;             // none while the tool's subsystem is not built
  ToolItemsBody items_body = nullptr;  // used instead of `body` when set
  // What a seat the table leaves out reads, when the tool refuses such seats in words of its own
  // rather than as a name no tool has.
  std::string_view seat_refusal = {};
  ArgumentSizes sizes = ArgumentSizes::before_body;
};

// What a tool body is handed: the program's stores and contexts, which it takes by type as a command
// does (`call.state<InboxStore>()`, none when not registered), the caller, the tool's name and its
// arguments.
struct ToolCallContext {
  const StateRegistry& states;
  const Session& caller;
  std::string_view name;
  const json::Value& arguments;

  template <class T>
  std::shared_ptr<T> state() const {
    return states.get<T>();
  }
  // The same for what start-up always registers (the features' reaches and contexts): never null.
  template <class T>
  std::shared_ptr<T> reach() const {
    auto object = states.get<T>();
    if (!object) throw std::logic_error("a tool was called without what it reaches");
    return object;
  }
  // The projects the caller may see, in stored order (projects_in_scope).
  std::vector<Project> scope() const;
  // The data folder the program keeps its files in, from the registered folders.
  const std::filesystem::path& data_folder() const;
  // What the sessions reach: the session list, their tables and the stores they read.
  SessionsContext& sessions() const;
  // (Start-up registers the folders and the reaches; a registry without them is a fault of whoever
  // built the call, and `reach`, `data_folder` and `sessions` throw.)
};

// Every built-in tool, the dispatcher's first half in its match order, then the second half. The
// board's tools are not listed one by one: every name beginning "board_" is the board's.
std::span<const BuiltinTool> builtin_tools();

// "There is no tool called {name}.".
std::string unknown_tool_text(std::string_view name);

// Whether the session's seat is split from the loop: it has a talk seat key and `talk-split.json` in
// the data folder holds that key switched on. Reads the file afresh.
bool remembered_talk_seat(const std::filesystem::path& data_folder, const Session& session);

// Whether `seat` lets `caller` call a tool; `split` tells whether the caller's Talk is split.
bool seat_allows(ToolSeat seat, const Session& caller, bool split);

// Runs the built-in tool `name` for `caller` with `arguments`: the result items, or one refusal.
// Its tools reach what `states` holds. Arguments past what one call may carry are refused once the
// caller's seat is known to have the tool, before its body runs (see ArgumentSizes).
ToolResult run_builtin_tool(const StateRegistry& states, const Session& caller, std::string_view name,
                            const json::Value& arguments);

}  // namespace morvik::ide
