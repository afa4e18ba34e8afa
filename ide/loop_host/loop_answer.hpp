#pragma once
// The orchestrator loop's answer to a host call, and its written forms. The loop builds the answer;
// this program passes it on, written as {"result": tag, "output": payload} ({"result":"done"} alone
// for `Done`), or, for a door tool's output sent by the built-in tools, as that output alone; and
// an answer of the wrong kind is shown in an error by its one-line diagnostic rendering.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ide/loop_host/loop_views.hpp"
#include "ide/mv_door/tool_output.hpp"

namespace morvik::ide::loop_host {

// Where the loop routed what it was given, line by line, with the tasks concerned.
struct Routing {
  std::vector<std::string> lines;
  std::vector<std::string> tasks;
};

// An answer the loop took, and the record it kept it in.
struct AnswerOutcome {
  std::string line;
  std::optional<std::string> recorded;
};

// A plan item ticked off, or refused with what is still missing; tagged `outcome`.
struct TickClosed {
  std::string line;
};
struct TickRefused {
  std::vector<std::string> missing;
};
using TickOutcome = std::variant<TickClosed, TickRefused>;

struct LoopDone {};

struct LoopBrief {
  std::string brief;
};

// The 29 answers, in declared order; the position is the answer's variant index.
using LoopAnswer =
    std::variant<Routing, AnswerOutcome, loop_views::Plan, TickOutcome, LoopDone, loop_views::Briefing,
                 door::ToolOutput, loop_views::CompactOutcome, loop_views::CompactPreview, door::CaptureReceipt,
                 loop_views::CommandCentre, std::vector<loop_views::Card>, std::vector<loop_views::Plan>,
                 loop_views::BuildRoom, loop_views::WhatIKnow, loop_views::TeamRoom,
                 std::vector<loop_views::LedgerChange>, loop_views::ContextView, std::vector<loop_views::Exploration>,
                 std::vector<loop_views::StageEvent>, std::vector<loop_views::IntakeEvent>, loop_views::LiveMap,
                 loop_views::RoutingMenu, loop_views::LoopDecisions, loop_views::ReceivedOutcome, LoopBrief,
                 loop_views::StatementsImported, loop_views::TakenOver, loop_views::CardDetail>;

// The answers' tags ("routing" … "detail"), in the variants' order.
std::span<const std::string_view> loop_answer_tags();

// The answer whole, as compact JSON; fails with the JSON writer's message.
std::expected<std::string, std::string> write_loop_answer(const LoopAnswer& answer);

// The answer's one-line diagnostic rendering ("Done", "Brief { brief: \"ok\" }", "Plans([…])").
std::string render_loop_answer(const LoopAnswer& answer);

// A taken-over record alone, as the take-over command answers it.
std::string write_taken_over(const loop_views::TakenOver& taken);

constexpr view::Form view_form(view::Tag<TickOutcome>) { return view::tagged("outcome"); }
template <class V>
void describe(V& v, const TickClosed& x) {
  v.variant("closed");
  v.field("line", x.line);
}
template <class V>
void describe(V& v, const TickRefused& x) {
  v.variant("refused");
  v.field("missing", x.missing);
}
template <class V>
void describe(V& v, const Routing& x) {
  v.record("Routing");
  v.field("lines", x.lines);
  v.field("tasks", x.tasks, view::id("TaskId"));
}
template <class V>
void describe(V& v, const AnswerOutcome& x) {
  v.record("AnswerOutcome");
  v.field("line", x.line);
  v.field("recorded", x.recorded, view::id("RecordId"));
}
template <class V>
void describe(V& v, const LoopBrief& x) {
  v.record("Brief");
  v.field("brief", x.brief);
}

}  // namespace morvik::ide::loop_host
