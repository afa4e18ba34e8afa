/*
 * Maps a tool name and a calling session to the function that does the work. run_builtin_tool
 * searches the first table, then takes every name with the board prefix, then searches the second
 * table, so the order of these steps decides which checks a name meets. For a tool in the tables
 * the seat is settled before run_found looks at the arguments or runs the body. Refusals travel
 * back as the error side of ToolResult, while a registry without the program's folders makes
 * data_folder throw.
 */
#include "ide/mcp/builtin_tools.hpp"

#include <array>
#include <stdexcept>

#include "common/json/value.hpp"
#include "ide/board/board_reach.hpp"
#include "ide/board/board_tools.hpp"
#include "ide/context/folders.hpp"
#include "ide/inbox/tool_shared.hpp"
#include "ide/mcp/tool_bodies.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/sessions/sessions_context.hpp"
#include "ide/talk_split/talk_split.hpp"

namespace morvik::ide {
namespace {

using namespace tool_bodies;
using S = ToolSeat;
using Z = ArgumentSizes;

// The first half, in match order: the names it claims outright, then (after the board's family)
// the recipe tools and the four tools of orchestrators.
constexpr std::array k_first_half = std::to_array<BuiltinTool>({
    {"why", S::everyone, why},
    {"look_check", S::everyone, look_check},
    {"open_canvas", S::everyone, open_canvas},
    {"browser_open", S::everyone, browser_open},
    {"browser_look", S::everyone, nullptr, browser_look},
    {"browser_type", S::everyone, browser_type},
    {"stop_preview", S::everyone, stop_preview},
    {"read_history", S::everyone, read_history},
    {"browser_click", S::everyone, browser_click},
    {"browser_console", S::everyone, browser_console},
    {"run_recipe", S::everyone, run_recipe},
    {"list_recipes", S::everyone, list_recipes},
    {"file_goal", S::orchestrators, file_goal},
    {"ask_waiver", S::orchestrators, ask_waiver},
    {"keep_record", S::orchestrators, keep_record},
    {"machine_care", S::orchestrators, machine_care},
});

// The second half, in the order it compares names: by length, then as listed.
constexpr std::array k_second_half = std::to_array<BuiltinTool>({
    {"report", S::agents, report, nullptr, {}, Z::by_body},
    {"add_task", S::split_seat, talk_tool, nullptr, {}, Z::by_body},
    {"whats_new", S::orchestrators, whats_new},
    {"read_plan", S::everyone, read_plan},
    {"adopt_kit", S::everyone, adopt_kit},
    {"read_agent", S::everyone, read_agent},
    {"ask_person", S::everyone, ask_person},
    {"build_task", S::orchestrators, build_task},
    {"write_plan", S::everyone, write_plan, nullptr, {}, Z::whole_file},
    {"checkpoint", S::orchestrators, checkpoint},
    {"connectors", S::everyone, connector_tool},
    {"project_map", S::everyone, project_map},
    {"read_record", S::everyone, read_record},
    {"settle_card", S::orchestrators, settle_card},
    {"talk_status", S::split_seat, talk_tool, nullptr, {}, Z::by_body},
    {"read_answer", S::everyone, read_answer},
    {"draft_answer", S::everyone, draft_answer},
    {"person_focus", S::everyone, person_focus},
    {"helper_prose", S::split_seat, talk_tool, nullptr, {}, Z::by_body},
    {"open_session", S::orchestrators, open_session},
    {"stop_session", S::orchestrators, stop_session},
    {"check_record", S::everyone, check_record},
    {"message_agent", S::everyone, message_agent},
    {"account_usage", S::everyone, account_usage},
    {"clear_session", S::orchestrators, clear_session},
    {"list_accounts", S::everyone, list_accounts},
    {"no_connectors", S::everyone, connector_tool},
    {"machine_status", S::orchestrators, machine_status},
    {"remove_project", S::orchestrators, remove_project},
    {"resume_session", S::orchestrators, resume_session},
    {"choose_account", S::orchestrators, choose_account},
    {"request_rewind", S::orchestrators, request_rewind},
    {"create_project", S::orchestrators, create_project},
    {"switch_account", S::everyone, switch_account},
    {"add_repository", S::everyone, nullptr, add_repository},
    {"persons_control", S::lead_orchestrators, persons_control, nullptr, k_persons_control_seat_refusal},
    {"request_landing", S::orchestrators, request_landing},
    {"propose_decision", S::everyone, propose_decision},
    {"connector_signin", S::everyone, connector_tool},
    {"connector_remove", S::everyone, connector_tool},
    {"read_observations", S::everyone, read_observations},
    {"link_repositories", S::everyone, link_repositories},
    {"remove_repository", S::everyone, remove_repository},
    {"find_repositories", S::everyone, find_repositories},
    {"connector_connect", S::everyone, connector_tool},
    {"connector_helpers", S::everyone, connector_tool},
    {"record_observation", S::everyone, record_observation},
    {"start_orchestrator", S::main_orchestrator, start_orchestrator},
    {"propose_decision_change", S::everyone, propose_decision_change},
    {"connector_connect_approved", S::everyone, connector_tool},
});

// Joined at compile time only for listing: the dispatcher searches the two halves separately,
// because the board's names are matched between them. The array's size is the sum of both halves,
// here 16 + 50 = 66, so a new entry in either table needs no change here.
constexpr auto k_tools = [] {
  std::array<BuiltinTool, k_first_half.size() + k_second_half.size()> all{};
  std::size_t at = 0;
  for (const auto& tool : k_first_half) all[at++] = tool;
  for (const auto& tool : k_second_half) all[at++] = tool;
  return all;
}();

// Compares whole names, case included, and the first match wins, so a duplicate further down a
// table would never be reached. The pointer leads into the storage behind the span; both callers
// pass a constexpr table, which lasts as long as the program.
const BuiltinTool* find_tool(std::span<const BuiltinTool> tools, std::string_view name) {
  for (const BuiltinTool& tool : tools)
    if (tool.name == name) return &tool;
  return nullptr;
}

// Expects the seat to have been checked already, as both callers do. An entry with neither body
// answers like an unknown name, before its arguments are measured.
ToolResult run_found(const BuiltinTool& tool, const ToolCallContext& call) {
  if (!tool.items_body && !tool.body) return std::unexpected(unknown_tool_text(call.name));
  // Entries marked by_body skip this check because their bodies make it themselves, after refusals
  // of their own. For whole_file, which only write_plan uses, the argument named "text" is passed
  // along as the one to leave out of the limits.
  if (tool.sizes != Z::by_body)
    if (auto refusal = arguments_past_limits(call.arguments, tool.sizes == Z::whole_file ? "text" : ""))
      return std::unexpected(std::move(*refusal));
  // An items body already returns a ToolResult, so its answer goes back untouched. A plain body
  // returns a string, which has to be wrapped by text_result below, and its error is moved over
  // separately because the two expected types differ.
  if (tool.items_body) return tool.items_body(call);
  auto answer = tool.body(call);
  if (!answer) return std::unexpected(std::move(answer.error()));
  return text_result(std::move(*answer));
}

// A seat refusal: the split-seat tools say which seat they are for, a tool with a refusal of its
// own gives it; every other tool answers as a name no tool has.
std::string seat_refusal(const BuiltinTool& tool) {
  // The entry's own words come first, whatever its seat: persons_control is refused with its own
  // text, while add_task, which has none, gets the sentence built from its name below.
  if (!tool.seat_refusal.empty()) return std::string(tool.seat_refusal);
  if (tool.seat == S::split_seat)
    return std::string(tool.name) + " is for a seat whose Talk and loop are apart; this one is a single chat.";
  return unknown_tool_text(tool.name);
}

// Last stop of the dispatch, also for names that neither earlier step took. A name found nowhere
// and a tool withheld from the caller mostly end in the same text, so the answer does not tell the
// two apart.
ToolResult run_second_half(const ToolCallContext& call) {
  const BuiltinTool* tool = find_tool(k_second_half, call.name);
  if (!tool) return std::unexpected(unknown_tool_text(call.name));
  // The seat is compared first so that the talk-split file is read only for add_task, talk_status
  // and helper_prose. For every other tool split stays false, which seat_allows then ignores.
  const bool split = tool->seat == S::split_seat && remembered_talk_seat(call.data_folder(), call.caller);
  if (!seat_allows(tool->seat, call.caller, split)) return std::unexpected(seat_refusal(*tool));
  return run_found(*tool, call);
}

}  // namespace

std::span<const BuiltinTool> builtin_tools() { return k_tools; }

std::string unknown_tool_text(std::string_view name) { return "There is no tool called " + std::string(name) + "."; }

// The temporary shared_ptr lives until the end of the full expression, so the raw pointer stays
// valid for the whole call. It is null when no ProjectsStore is registered.
std::vector<Project> ToolCallContext::scope() const {
  return store_projects_in_scope(state<ProjectsStore>().get(), caller);
}

// The reference points into the registered Folders object, not into a copy, so it must not be kept
// beyond the life of that object.
const std::filesystem::path& ToolCallContext::data_folder() const {
  auto folders = state<Folders>();
  if (!folders) throw std::logic_error("a tool was called without the program's folders");
  return folders->data;
}

SessionsContext& ToolCallContext::sessions() const { return *reach<SessionsContext>(); }

// Three cases give false: the session has no talk seat key, the key is not among the stored seats,
// or it is stored as switched off. Only a key stored with true counts as split.
bool remembered_talk_seat(const std::filesystem::path& data_folder, const Session& session) {
  const auto key = talk_seat_key(session);
  if (!key) return false;
  const auto seats = read_talk_split_seats(data_folder);
  const auto seat = seats.find(*key);
  return seat != seats.end() && seat->second;
}

// The level is consulted only together with the orchestrator role, so another role never passes by
// its level alone. For split_seat the role is not looked at here: the answer is just the flag the
// caller worked out.
bool seat_allows(ToolSeat seat, const Session& caller, bool split) {
  const bool orchestrator = caller.role == SessionRole::orchestrator;
  switch (seat) {
    case S::everyone:
      return true;
    case S::orchestrators:
      return orchestrator;
    case S::agents:
      return caller.role == SessionRole::agent;
    case S::split_seat:
      return split;
    case S::main_orchestrator:
      return orchestrator && caller.level == OrchestratorLevel::main;
    case S::lead_orchestrators:
      // Excludes one level rather than listing the allowed ones, so a level added to the enum
      // would be let in here unless this line changes.
      return orchestrator && caller.level != OrchestratorLevel::repository;
  }
  // Reached only by a value outside the enumerators, which is refused.
  return false;
}

ToolResult run_builtin_tool(const StateRegistry& states, const Session& caller, std::string_view name,
                            const json::Value& arguments) {
  // The context holds references to the registry, caller and arguments, and a view of the name, so
  // it is good only for the duration of this call.
  const ToolCallContext call{states, caller, name, arguments};
  // Passing false for split is enough because no entry of the first half has the split_seat seat.
  // Example: an agent calling keep_record is found here, fails the orchestrators check, goes on to
  // run_second_half, is not found there and reads the unknown-tool text.
  if (const BuiltinTool* tool = find_tool(k_first_half, name)) {
    // The orchestrators' names of the first half are not claimed for anyone else: they go on to the
    // second half, which knows none of them.
    if (seat_allows(tool->seat, caller, false)) return run_found(*tool, call);
    return run_second_half(call);
  }
  // Everything with this prefix ends here, even a bare "board_", so an entry added to the second
  // half under such a name would never be reached. No seat is checked at this point, and the size
  // limits are applied here because these calls do not pass through run_found.
  if (name.starts_with("board_")) {
    if (auto refusal = arguments_past_limits(arguments)) return std::unexpected(std::move(*refusal));
    const auto reach = call.state<BoardReach>();
    // Without a registered BoardReach the board tools run with a default-constructed one instead
    // of being refused.
    auto answer = run_board_tool(reach ? *reach : BoardReach{}, caller, name, arguments);
    if (!answer) return std::unexpected(std::move(answer.error()));
    return text_result(std::move(*answer));
  }
  return run_second_half(call);
}

}  // namespace morvik::ide
