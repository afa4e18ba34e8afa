#pragma once
// The bodies of the built-in tools, each one group's file; the dispatcher's table names them.
// Only builtin_tools.cpp, the bodies and their own tests include this.
//
// A tool reads its arguments through a record of its own, declared beside its body, and is handed
// them read. The whole of a new one, beside its entry in the table:
//
//   struct WhyArgs {
//     std::string repository;
//     std::optional<std::string> path;
//   };
//   const json::Record<WhyArgs>& json_codec(json::Tag<WhyArgs>) {
//     static const auto codec = tool_arguments<WhyArgs>("WhyArgs")
//                                   .field("repository", &WhyArgs::repository, k_text)
//                                   .field("path", &WhyArgs::path, k_text | json::optional);
//     return codec;
//   }
//   Answer why(const WhyArgs& a, const ToolCallContext& call) { … }
//   …
//   Answer why(const ToolCallContext& call) { return with_arguments(call, why); }  // the table's entry
//
// Arguments are taken leniently, as agents send them: a value of another JSON kind counts as absent,
// never as an error by itself (json::lenient), and a text is trimmed, a blank one counting as absent
// (k_text), unless it is taken as given. A missing argument the record needs refuses the call
// before the body runs, in declared order, with "`KEY` is required." or the field's own
// `.refusal(…)`; a field held as std::expected keeps its refusal instead, for a body whose other
// checks come first to give where it checks it.

#include "common/json/read.hpp"
#include "ide/mcp/builtin_tools.hpp"

namespace morvik::ide {
struct DesignPlan;
}

namespace morvik::ide::tool_bodies {

using Answer = std::expected<std::string, std::string>;

// A trimmed text argument; a blank one, or another kind of value, counts as absent.
inline constexpr json::FieldOptions k_text = json::lenient | json::trimmed;

// An argument the tool checks where it says (declared json::defaulted, with its refusal): none when
// absent or null, else its value, or the refusal of a value its type does not take.
template <class T>
using Checked = std::expected<std::optional<T>, std::string>;

// An element of a list whose tool judges each element itself: its value, or none when the element
// is not one. Never refused.
template <class T>
struct Readable {
  std::optional<T> value;
};

// "`{key}` is required.".
std::string required_refusal(std::string_view key);

// The record of a tool's arguments: one whose missing fields refuse as "`{key}` is required.".
template <class Args>
json::Record<Args> tool_arguments(std::string_view name) {
  return json::Record<Args>(name).missing_refusal(required_refusal);
}

// Reads the call's arguments with the record json_codec(json::Tag<Args>) gives and runs `body` with
// them; a missing argument the record needs refuses the call first.
template <class Args>
Answer with_arguments(const ToolCallContext& call, Answer (*body)(const Args&, const ToolCallContext&)) {
  auto args = json::read_args(json_codec(json::Tag<Args>{}), call.arguments, call.name);
  if (!args) return std::unexpected(std::move(args.error()));
  return body(*args, call);
}

// The arguments of the tools that take one session, by its id.
struct SessionArgs {
  std::string session;
};
const json::Record<SessionArgs>& json_codec(json::Tag<SessionArgs>);
// Of the tools that take the project they act in: none for the session's only one.
struct InProjectArgs {
  std::optional<std::string> project;
};
const json::Record<InProjectArgs>& json_codec(json::Tag<InProjectArgs>);
// Of the tools that may take a repository.
struct RepositoryArgs {
  std::optional<std::string> repository;
};
const json::Record<RepositoryArgs>& json_codec(json::Tag<RepositoryArgs>);

// The map of every project in the caller's scope, as pretty JSON (map_and_usage_tools.cpp).
Answer project_map(const ToolCallContext& call);
// The plan usage text of the accounts' usage readings (map_and_usage_tools.cpp).
Answer account_usage(const ToolCallContext& call);
// The person's running application in the preview browser: opened, looked at (with a picture),
// typed into, clicked in, its console read, and stopped (browser_tools.cpp).
Answer browser_open(const ToolCallContext& call);
ToolResult browser_look(const ToolCallContext& call);
// The look check of the preview's application, started when it is not running (browser_tools.cpp).
Answer look_check(const ToolCallContext& call);
Answer browser_type(const ToolCallContext& call);
Answer browser_click(const ToolCallContext& call);
Answer browser_console(const ToolCallContext& call);
Answer stop_preview(const ToolCallContext& call);
// Why a line of a repository's file reads as it does, from its history and record (why_tool.cpp).
Answer why(const ToolCallContext& call);
// A repository's application put on the person's design canvas: its design room opened
// (canvas_tool.cpp).
Answer open_canvas(const ToolCallContext& call);
// A repository's log, diff or status through fixed git options (history_tool.cpp).
Answer read_history(const ToolCallContext& call);
// A project's recipes or one run's state; starting or resuming a run (recipe_tools.cpp).
Answer list_recipes(const ToolCallContext& call);
Answer run_recipe(const ToolCallContext& call);
// A dated section appended to one of the project's records (record_tool.cpp).
Answer keep_record(const ToolCallContext& call);
// A question card for the person, and how a card the session raised stands (asking_tools.cpp).
Answer ask_person(const ToolCallContext& call);
Answer read_answer(const ToolCallContext& call);
// What is new for an orchestrator's seat, another session's screen, a repository's decisions record,
// the machine's state, where the person is (reading_tools.cpp).
Answer whats_new(const ToolCallContext& call);
Answer read_agent(const ToolCallContext& call);
Answer read_record(const ToolCallContext& call);
Answer machine_status(const ToolCallContext& call);
// Machine care's look, a job's status, and its clearing acts (machine_care_tool.cpp).
Answer machine_care(const ToolCallContext& call);
Answer person_focus(const ToolCallContext& call);
// Measurements kept with their method and limits, and read back (observation_tools.cpp).
Answer record_observation(const ToolCallContext& call);
Answer read_observations(const ToolCallContext& call);
// The connector family, one entry for all seven names (connector_tools.cpp).
Answer connector_tool(const ToolCallContext& call);
// A goal handed to the orchestrator one tier below (goal_tool.cpp).
Answer file_goal(const ToolCallContext& call);
// A waiver to act directly in one repository, asked of the person (waiver_tool.cpp).
Answer ask_waiver(const ToolCallContext& call);
// The person's accounts by label (account_tools.cpp).
Answer list_accounts(const ToolCallContext& call);
// What the orchestrator loop answers: a helper's report, and the split seat's three tools (loop_tools.cpp).
Answer report(const ToolCallContext& call);
Answer talk_tool(const ToolCallContext& call);
// An agent's words to another session, delivered or kept, or put to a split seat's loop
// (message_tool.cpp).
Answer message_agent(const ToolCallContext& call);
// Repositories found by words, and a repository's removal proposed (repository_tools.cpp).
Answer find_repositories(const ToolCallContext& call);
Answer remove_repository(const ToolCallContext& call);
// A note on a card, or the card settled on the person's word; a card's chat drafting its answer
// (settle_tools.cpp).
Answer settle_card(const ToolCallContext& call);
Answer draft_answer(const ToolCallContext& call);
// Changes to the person's projects, repositories and accounts put to them as approval cards
// (proposal_tools.cpp).
ToolResult add_repository(const ToolCallContext& call);
Answer create_project(const ToolCallContext& call);
Answer remove_project(const ToolCallContext& call);
Answer link_repositories(const ToolCallContext& call);
Answer choose_account(const ToolCallContext& call);
Answer switch_account(const ToolCallContext& call);
// Stopping a helper and asking to go back to a checkpoint (session_tools.cpp); the label a
// checkpoint is given when the caller gives none: "Checkpoint by {label}", " · " read as ": ".
Answer stop_session(const ToolCallContext& call);
Answer request_rewind(const ToolCallContext& call);
std::string default_checkpoint_label(std::string_view label);
// A checkpoint of the caller's project taken under the given or the default label (checkpoint_tool.cpp).
Answer checkpoint(const ToolCallContext& call);
// A project's or a repository's orchestrator started for the main orchestrator, continuing or fresh
// with a hand-over (orchestrator_start_tool.cpp).
Answer start_orchestrator(const ToolCallContext& call);
// A stopped agent's worktree cleared away, an ended agent resumed (resume_tools.cpp).
Answer clear_session(const ToolCallContext& call);
Answer resume_session(const ToolCallContext& call);
// A decision, or a change to a recorded one, offered for a repository's ledger (decision_intake.cpp).
Answer propose_decision(const ToolCallContext& call);
Answer propose_decision_change(const ToolCallContext& call);
// The engine's checks of a repository's record, worded for the agent (record_check_tool.cpp).
Answer check_record(const ToolCallContext& call);
// A project's plan as one text, with the state of every document and task (plan_tools.cpp).
Answer read_plan(const ToolCallContext& call);
std::string plan_text(std::string_view project, const DesignPlan& plan);
// A helper started in a repository within the route rule (open_session_tool.cpp).
Answer open_session(const ToolCallContext& call);
// A helper started for one task of the plan, the plan remembering who builds it (build_task_tool.cpp).
Answer build_task(const ToolCallContext& call);
// One part of the plan written whole into the working folder of the agent in the plan repository
// (plan_writing_tool.cpp).
Answer write_plan(const ToolCallContext& call);
// The brain kit's adoption in a repository of the caller's projects, proposed to the person as an
// adoption card (adopt_kit_tool.cpp).
Answer adopt_kit(const ToolCallContext& call);
// A landing card asking the person to land helpers' finished work, landed at once on their landing
// grant (landing_tool.cpp).
Answer request_landing(const ToolCallContext& call);

// One of the person's own controls done on their quoted word, or their answer to a card filed in the
// main orchestrator's chat while they are away (persons_control_tool.cpp). Other seats read the
// refusal below.
Answer persons_control(const ToolCallContext& call);
inline constexpr std::string_view k_persons_control_seat_refusal =
    "Only the main orchestrator and a project's orchestrator act on the person's word (the founder's answer, q257). "
    "Ask your project's orchestrator with message_agent, or the person with ask_person.";

}  // namespace morvik::ide::tool_bodies

namespace morvik::json {
template <class T>
struct Codec<ide::tool_bodies::Readable<T>> {
  static bool read(const Value& v, Reader& r, ide::tool_bodies::Readable<T>& out) {
    if (r.from_text() && detail::incomplete(v)) return r.syntax_error();
    T value{};
    Reader aside(r.road());
    if (json::read(v, aside, value))
      out.value = std::move(value);
    else
      out.value.reset();
    return true;
  }
  static void write(Writer& w, const ide::tool_bodies::Readable<T>& x) { json::write(w, x.value); }
  static bool empty(const ide::tool_bodies::Readable<T>& x) { return !x.value; }
};
}  // namespace morvik::json
