#pragma once
// A host call: one message to the orchestrator loop, a kind and the input that kind carries. The
// interface sends it as JSON through `loop_call`, an object with the kind's tag under `call` and
// its input under `input` in either order (an input met first is held and read as buffered content
// once the kind is known), or the array of the two; the program's own senders build it in memory.
// Reading is pure and safe from any thread; a failure is one error text with no position.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "common/json/fwd.hpp"
#include "common/json/value.hpp"
#include "ide/loop_host/host_call_inputs.hpp"

namespace morvik::ide::loop_host {

// The kinds, in their fixed order: the order of the tags in an unknown-kind error.
enum class HostCallKind : std::uint8_t {
  say,
  answer,
  authorise_plan,
  tick_item,
  pause_everyone,
  resume_everyone,
  coming_back,
  set_orchestrator,
  set_autonomy,
  set_ask_list,
  set_monthly_limit,
  set_waking,
  focus_changed,
  typing,
  hand_change,
  tick,
  call_tool,
  compact,
  pin_segment,
  preview_compact,
  set_auto_refresh,
  correct_what_i_know,
  sort_ramble,
  decide_exploration,
  report_check,
  record_exploration,
  start_intake,
  template_used,
  report_signal,
  report_contract,
  receive_files,
  report_look,
  set_features,
  orchestrator_brief,
  import_statements,
  talk_session,
  end_talk,
  set_loop_decisions,
  set_machine,
  session_resumed,
  take_over,
  card_detail,
  command_centre,
  rail,
  plans,
  build_room,
  what_i_know,
  team_room,
  briefing,
  changed_for_you,
  context_view,
  explorations,
  stage_events,
  intake_steps,
  live_map,
  routing_menu,
  loop_decisions,
};
inline constexpr std::size_t k_host_call_kinds = 57;

// The distinct input shapes; `commandCentre` and `liveMap` carry none (std::monostate).
using HostCallPayload =
    std::variant<std::monostate, PersonMessage, Answer, AuthorisePlan, TickItem, ProjectBy, ComingBack, SetOrchestrator,
                 SetAutonomy, SetAskList, SetMonthlyLimit, ProjectSwitch, PersonFocus, Typing, HandChange, Tick,
                 CallTool, Compact, PinSegment, CorrectWhatIKnow, SortRamble, DecideExploration, ReportedCheck,
                 RecordExploration, StartIntake, TemplateUsed, LiveSignal, ContractReport, ReceivedFiles, ReportedLook,
                 SetFeatures, OrchestratorRef, ImportStatements, TalkSession, SeatRef, SetLoopDecisions, Machine,
                 SessionResumed, TakeOver, CardDetail, RailScope, ProjectRef, Briefing, ContextView, StageEvents>;

// A kind and its input; the payload holds the type that the kind carries.
struct HostCall {
  HostCallKind kind = HostCallKind::command_centre;
  HostCallPayload payload;
};

const json::Union<HostCall>& json_codec(json::Tag<HostCall>);

// `loop_call`'s arguments: the host call under `call`.
struct LoopCallArgs {
  HostCall call;
};
const json::Record<LoopCallArgs>& json_codec(json::Tag<LoopCallArgs>);

// Why `loop_call` refuses a take-over.
inline constexpr std::string_view k_take_over_is_own_act =
    "That is the person's own act, made through its own command.";

// The host call in `loop_call`'s arguments, under `call`. A call that cannot be read fails with
// "invalid args `call` for command `loop_call`: " and the reader's error; a `takeOver` is refused,
// once read, with "That is the person's own act, made through its own command.": a take-over goes
// only through its own command, which records who took over.
std::expected<HostCall, std::string> read_loop_call(const json::Value& args);

}  // namespace morvik::ide::loop_host
