/*
 * Describes the JSON shape of a host call and reads one out of the arguments of loop_call. Reading
 * starts at the LoopCallArgs codec, whose one field holds a HostCall; the HostCall codec then
 * picks the shape of the input by the kind's tag. Inputs with a json_codec of their own are named
 * there by type alone, while the others are spelled out in place or come from small helpers, one
 * for each shape that several kinds share. The codecs are built on first use and then shared by
 * every later read.
 */
#include "ide/loop_host/host_call.hpp"

#include "common/json/read.hpp"

namespace morvik::ide::loop_host {
namespace {

using json::optional;

// Starts the record for one kind's input; the caller chains the fields onto the returned value.
// The variant name is a parameter, not derived from A, because one struct can serve several kinds:
// ProjectBy is built once as PauseEveryone and once as ResumeEveryone.
template <class A>
json::Record<A> kind_fields(std::string_view variant) {
  // The first name is the union's, not the struct's, and has to stay equal to the name that the
  // HostCall codec below gives to its union.
  return json::Record<A>::variant("HostCall", variant);
}

// Shared by pauseEveryone and resumeEveryone, so a field added here reaches both. Either one
// yields a ProjectBy payload, which means a receiver has to look at HostCall::kind to tell a pause
// from a resume.
json::Record<ProjectBy> project_by(std::string_view variant) {
  return kind_fields<ProjectBy>(variant).field("project", &ProjectBy::project).field("by", &ProjectBy::by);
}

// Shared by setWaking and setAutoRefresh: the kind says which switch is meant and the on field
// says how it is set. Unlike project_by, the shape does not carry who made the change.
json::Record<ProjectSwitch> project_switch(std::string_view variant) {
  return kind_fields<ProjectSwitch>(variant).field("project", &ProjectSwitch::project).field("on", &ProjectSwitch::on);
}

// Shared by endTalk and routingMenu. talkSession names a seat too, but adds a session, so it has
// its own struct and record.
json::Record<SeatRef> seat_ref(std::string_view variant) {
  return kind_fields<SeatRef>(variant).field("seat", &SeatRef::seat);
}

// Shared by orchestratorBrief and whatIKnow, which carry nothing beyond the orchestrator they ask
// about.
json::Record<OrchestratorRef> orchestrator_ref(std::string_view variant) {
  return kind_fields<OrchestratorRef>(variant).field("orchestrator", &OrchestratorRef::orchestrator);
}

// Shared by seven kinds, from plans to loopDecisions. If one of them comes to need a further
// field, give it a struct of its own, or the field appears in the other six as well.
json::Record<ProjectRef> project_ref(std::string_view variant) {
  return kind_fields<ProjectRef>(variant).field("project", &ProjectRef::project);
}

}  // namespace

// The wrapper makes the word call appear twice, one inside the other: the outer one is the
// argument's name and the inner one is the key of the tag, as in {"call": {"call": "plans",
// "input": {"project": ...}}}.
const json::Record<LoopCallArgs>& json_codec(json::Tag<LoopCallArgs>) {
  // A local static is initialised once, even when several threads make the first call together,
  // and it outlives the call, so returning a reference to it is sound.
  static const auto codec = json::record<LoopCallArgs>("LoopCallArgs").field("call", &LoopCallArgs::call);
  return codec;
}

// The entries stand in the order of HostCallKind, and none of them names its enumerator, so the
// two lists must be kept in step: takeOver is the 41st entry here and has the value 40 there. A
// new kind needs an enumerator and an entry at the same place, a larger k_host_call_kinds and, if
// its shape is new, a type in HostCallPayload.
const json::Union<HostCall>& json_codec(json::Tag<HostCall>) {
  // An entry made with newtype hands the whole input to that type's own codec, fields lists the
  // keys here, and unit has no input. Compact stands behind two tags, compact and previewCompact,
  // so its type does not tell a preview from the real thing. Tags are in camel case while variant
  // names start with a capital, and both are written by hand. Some members differ from their keys
  // because the key is a C++ keyword: template is held in template_name, and new in new_id, with
  // old_id named to match.
  static const auto codec =
      json::Union<HostCall>::adjacent("HostCall", "call", "input")
          .newtype<PersonMessage>("say")
          .fields("answer", kind_fields<Answer>("Answer")
                                .field("card", &Answer::card)
                                .field("answer", &Answer::answer)
                                .field("by", &Answer::by))
          .fields("authorisePlan", kind_fields<AuthorisePlan>("AuthorisePlan")
                                       .field("plan", &AuthorisePlan::plan)
                                       .field("by", &AuthorisePlan::by)
                                       .field("at", &AuthorisePlan::at, optional))
          .fields("tickItem", kind_fields<TickItem>("TickItem")
                                  .field("plan", &TickItem::plan)
                                  .field("item", &TickItem::item)
                                  .field("by", &TickItem::by)
                                  .field("at", &TickItem::at, optional))
          .fields("pauseEveryone", project_by("PauseEveryone"))
          .fields("resumeEveryone", project_by("ResumeEveryone"))
          .newtype<ComingBack>("comingBack")
          .fields("setOrchestrator", kind_fields<SetOrchestrator>("SetOrchestrator").field("on", &SetOrchestrator::on))
          .fields("setAutonomy", kind_fields<SetAutonomy>("SetAutonomy")
                                     .field("project", &SetAutonomy::project)
                                     .field("autonomy", &SetAutonomy::autonomy)
                                     .field("by", &SetAutonomy::by)
                                     .field("at", &SetAutonomy::at, optional))
          .fields("setAskList", kind_fields<SetAskList>("SetAskList")
                                    .field("project", &SetAskList::project)
                                    .field("asks", &SetAskList::asks)
                                    .field("by", &SetAskList::by))
          .fields("setMonthlyLimit", kind_fields<SetMonthlyLimit>("SetMonthlyLimit")
                                         .field("project", &SetMonthlyLimit::project)
                                         .field("limit", &SetMonthlyLimit::limit, optional)
                                         .field("by", &SetMonthlyLimit::by))
          .fields("setWaking", project_switch("SetWaking"))
          .newtype<PersonFocus>("focusChanged")
          .fields("typing", kind_fields<Typing>("Typing").field("to", &Typing::to).field("at", &Typing::at))
          .fields("handChange", kind_fields<HandChange>("HandChange")
                                    .field("project", &HandChange::project)
                                    .field("files", &HandChange::files)
                                    .field("at", &HandChange::at))
          .fields("tick", kind_fields<Tick>("Tick").field("now", &Tick::now))
          .fields("callTool",
                  kind_fields<CallTool>("CallTool").field("caller", &CallTool::caller).field("call", &CallTool::call))
          .newtype<Compact>("compact")
          .fields("pinSegment", kind_fields<PinSegment>("PinSegment")
                                    .field("agent", &PinSegment::agent, optional)
                                    .field("session", &PinSegment::session, optional)
                                    .field("segment", &PinSegment::segment)
                                    .field("pinned", &PinSegment::pinned))
          .newtype<Compact>("previewCompact")
          .fields("setAutoRefresh", project_switch("SetAutoRefresh"))
          .fields("correctWhatIKnow", kind_fields<CorrectWhatIKnow>("CorrectWhatIKnow")
                                          .field("orchestrator", &CorrectWhatIKnow::orchestrator)
                                          .field("words", &CorrectWhatIKnow::words)
                                          .field("by", &CorrectWhatIKnow::by)
                                          .field("standing", &CorrectWhatIKnow::standing, optional))
          .fields("sortRamble", kind_fields<SortRamble>("SortRamble")
                                    .field("text", &SortRamble::text)
                                    .field("project", &SortRamble::project, optional)
                                    .field("by", &SortRamble::by))
          .fields("decideExploration", kind_fields<DecideExploration>("DecideExploration")
                                           .field("exploration", &DecideExploration::exploration)
                                           .field("choice", &DecideExploration::choice)
                                           .field("by", &DecideExploration::by))
          .newtype<ReportedCheck>("reportCheck")
          .fields("recordExploration", kind_fields<RecordExploration>("RecordExploration")
                                           .field("project", &RecordExploration::project)
                                           .field("title", &RecordExploration::title)
                                           .field("path", &RecordExploration::path)
                                           .field("at", &RecordExploration::at))
          .fields("startIntake", kind_fields<StartIntake>("StartIntake")
                                     .field("project", &StartIntake::project)
                                     .field("source", &StartIntake::source)
                                     .field("by", &StartIntake::by)
                                     .field("at", &StartIntake::at))
          .fields("templateUsed", kind_fields<TemplateUsed>("TemplateUsed")
                                      .field("project", &TemplateUsed::project)
                                      .field("template", &TemplateUsed::template_name)
                                      .field("by", &TemplateUsed::by)
                                      .field("at", &TemplateUsed::at))
          .newtype<LiveSignal>("reportSignal")
          .newtype<ContractReport>("reportContract")
          .newtype<ReceivedFiles>("receiveFiles")
          .newtype<ReportedLook>("reportLook")
          .fields("setFeatures", kind_fields<SetFeatures>("SetFeatures").field("records", &SetFeatures::records))
          .fields("orchestratorBrief", orchestrator_ref("OrchestratorBrief"))
          .fields("importStatements", kind_fields<ImportStatements>("ImportStatements")
                                          .field("project", &ImportStatements::project)
                                          .field("path", &ImportStatements::path)
                                          .field("by", &ImportStatements::by)
                                          .field("at", &ImportStatements::at))
          .fields("talkSession", kind_fields<TalkSession>("TalkSession")
                                     .field("seat", &TalkSession::seat)
                                     .field("session", &TalkSession::session))
          .fields("endTalk", seat_ref("EndTalk"))
          .newtype<SetLoopDecisions>("setLoopDecisions")
          .newtype<Machine>("setMachine")
          .fields("sessionResumed", kind_fields<SessionResumed>("SessionResumed")
                                        .field("old", &SessionResumed::old_id)
                                        .field("new", &SessionResumed::new_id)
                                        .field("at", &SessionResumed::at)
                                        .field("since", &SessionResumed::since, optional))
          .fields("takeOver", kind_fields<TakeOver>("TakeOver")
                                  .field("project", &TakeOver::project)
                                  .field("records", &TakeOver::records)
                                  .field("by", &TakeOver::by)
                                  .field("at", &TakeOver::at))
          .fields(
              "cardDetail",
              kind_fields<CardDetail>("CardDetail").field("card", &CardDetail::card).field("mode", &CardDetail::mode))
          .unit("commandCentre")
          .newtype<RailScope>("rail")
          .fields("plans", project_ref("Plans"))
          .fields("buildRoom", project_ref("BuildRoom"))
          .fields("whatIKnow", orchestrator_ref("WhatIKnow"))
          .fields("teamRoom", project_ref("TeamRoom"))
          .fields("briefing", kind_fields<Briefing>("Briefing").field("since", &Briefing::since))
          .fields("changedForYou", project_ref("ChangedForYou"))
          .fields("contextView", kind_fields<ContextView>("ContextView")
                                     .field("agent", &ContextView::agent, optional)
                                     .field("session", &ContextView::session, optional))
          .fields("explorations", project_ref("Explorations"))
          .fields("stageEvents", kind_fields<StageEvents>("StageEvents").field("task", &StageEvents::task))
          .fields("intakeSteps", project_ref("IntakeSteps"))
          .unit("liveMap")
          .fields("routingMenu", seat_ref("RoutingMenu"))
          .fields("loopDecisions", project_ref("LoopDecisions"));
  return codec;
}

// Works in two steps: the codec decides whether the arguments form a host call at all, then the
// kind decides whether that call may come in this way.
std::expected<HostCall, std::string> read_loop_call(const json::Value& args) {
  // The last argument is the command's name, which the error text quotes.
  auto read = json::read_args(json_codec(json::Tag<LoopCallArgs>{}), args, "loop_call");
  if (!read) return std::unexpected(read.error());
  // The test needs a kind, so it can only follow a successful read: a malformed takeOver gets the
  // reader's error, and a well-formed one gets this refusal. The codec itself accepts takeOver, so
  // any other path that reads a HostCall with it does not inherit the refusal. The text is a
  // string_view and has to be copied into the std::string that the result's error type asks for.
  if (read->call.kind == HostCallKind::take_over) return std::unexpected(std::string(k_take_over_is_own_act));
  // The result was read into a local, so the payload, with its strings and lists, can be moved out
  // and not copied.
  return std::move(read->call);
}

}  // namespace morvik::ide::loop_host
