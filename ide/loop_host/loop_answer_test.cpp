/*
 * Pins the exact text of the loop's answers, as JSON and as diagnostic rendering, by comparing
 * whole strings built from small values. The first test covers the envelope and the bare take-over
 * record; the second covers the rendering, with views that are awkward to name or escape. A
 * renamed key, a reordered field or a changed rule for leaving out empty values shows up here as a
 * mismatch.
 */
#include "ide/loop_host/loop_answer.hpp"

#include <gtest/gtest.h>

namespace morvik::ide::loop_views {
namespace {

using loop_host::LoopAnswer;
using loop_host::render_loop_answer;
using loop_host::write_loop_answer;

const Voice k_asker{.name = "Ada"};
const door::EngineIdentity k_brain{"brain", "kit 4"};

// The using directive does not override names declared in loop_views: for a name both namespaces
// declare, such as CardDetail or Briefing, the unqualified form here means the view, not the host
// call's input.
TEST(LoopAnswers, AreWrittenInTheirEnvelope) {
  using namespace loop_host;
  // Holds the answer by value, so a row can be written as a bare payload and converted to the
  // variant by its type. The rows also show what is left out: an absent `recorded` has no key,
  // while empty `lines` and `tasks` stay as [].
  struct Case {
    LoopAnswer answer;
    std::string_view expected;
  };
  for (
      const Case& c : std::initializer_list<Case>{
          {LoopDone{}, R"({"result":"done"})"},
          {LoopBrief{"ok"}, R"({"result":"brief","output":{"brief":"ok"}})"},
          {Routing{}, R"({"result":"routing","output":{"lines":[],"tasks":[]}})"},
          {AnswerOutcome{.line = "Kept."}, R"({"result":"answered","output":{"line":"Kept."}})"},
          {TickOutcome{TickClosed{"done"}}, R"({"result":"ticked","output":{"outcome":"closed","line":"done"}})"},
          {TickOutcome{TickRefused{{"a test"}}},
           R"({"result":"ticked","output":{"outcome":"refused","missing":["a test"]}})"},
          {door::ToolOutput{door::ToolKind::report, door::AgentOutcome{door::OutcomeWaiting{"later"}}},
           R"({"result":"tool","output":{"tool":"report","output":{"outcome":"waiting","reason":"later"}}})"},
          {door::CaptureReceipt{"D-1", "Kept.", k_brain},
           R"({"result":"captured","output":{"id":"D-1","line":"Kept.","engine":{"engine":"brain","identity":"kit 4"}}})"},
          {std::vector<Card>{}, R"({"result":"cards","output":[]})"},
          {std::vector<Plan>{{.id = "p", .project = "s", .title = "t"}},
           R"({"result":"plans","output":[{"id":"p","project":"s","title":"t","items":[],"closed":false}]})"},
          {StatementsImported{"w", 2, 1, "l"},
           R"({"result":"imported","output":{"witness":"w","imported":2,"already":1,"line":"l"}})"},
      })
    EXPECT_EQ(write_loop_answer(c.answer).value_or("failed"), c.expected);

  // Every variant writes its own tag first.
  for (std::size_t i = 0; i < std::variant_size_v<LoopAnswer>; ++i) EXPECT_FALSE(loop_answer_tags()[i].empty()) << i;
  // The last of the 29 tags, at index 28; an insertion or removal before it would move it.
  EXPECT_EQ(loop_answer_tags()[28], "detail");

  // The take-over command writes the record alone, without the envelope.
  const TakenOver taken{.project = "shop", .line = "Taken."};
  // An empty `lanes` is still written, but the other empty lists and absent values leave no key.
  EXPECT_EQ(loop_host::write_taken_over(taken), R"({"project":"shop","lanes":[],"line":"Taken."})");
  EXPECT_EQ(write_loop_answer(taken).value_or("failed"),
            R"({"result":"takenOver","output":{"project":"shop","lanes":[],"line":"Taken."}})");
}

TEST(Rendering, NamesEveryValueAndShowsEveryField) {
  using namespace loop_host;
  EXPECT_EQ(render_loop_answer(LoopDone{}), "Done");
  EXPECT_EQ(render_loop_answer(LoopBrief{"ok"}), R"(Brief { brief: "ok" })");
  // The quote, backslash and newline in the text come out escaped, which keeps the rendering on
  // one line.
  EXPECT_EQ(render_loop_answer(AnswerOutcome{.line = "Say \"hi\"\\\n"}),
            R"(Answered(AnswerOutcome { line: "Say \"hi\"\\\n", recorded: None }))");
  EXPECT_EQ(render_loop_answer(Routing{.lines = {}, .tasks = {"t1"}}),
            R"(Routing(Routing { lines: [], tasks: [TaskId("t1")] }))");
  // Three names nest here: the answer's tag, the tool's kind and the outcome's variant.
  EXPECT_EQ(render_loop_answer(door::ToolOutput{door::ToolKind::whats_new,
                                                door::AgentOutcome{door::OutcomeDone{.agent = "h1", .line = "x"}}}),
            R"(Tool(WhatsNew(Done { agent: Some(AgentId("h1")), line: "x" })))");
  EXPECT_EQ(render_loop_answer(TickOutcome{TickClosed{"ok"}}), R"(Ticked(Closed { line: "ok" }))");
  EXPECT_EQ(
      render_loop_answer(LoopDecisions{.project = "p", .dial = Dial::lightest, .answerer = OwnKey{"k"}}),
      R"(LoopDecisions(LoopDecisions { project: ProjectId("p"), dial: Lightest, answerer: Some(OwnKey { provider: "k" }), )"
      R"(advanced: Advanced { model: None, effort: None }, models: [], limits: [] }))");
  // The record renders as "Seat", not by its C++ type name.
  EXPECT_EQ(
      view::render(SeatRow{.seat = "main"}),
      R"(Seat { seat: OrchestratorId("main"), talk: None, loop_half: LoopHalf { running: false, helpers: 0, waiting: 0 } })");
  EXPECT_EQ(
      view::render(Card{.id = "c", .kind = CardKind::question, .who = k_asker, .title = "t", .raised_at = "r"}),
      R"(Card { id: CardId("c"), kind: Question, who: Voice { name: "Ada", agent: None, orchestrator: None, profile: None }, )"
      R"(whereabouts: Whereabouts { project: None, repository: None, space: None, agent: None }, title: "t", body: "", )"
      R"(guided: None, direct: None, has_detail: false, options: [], suggested: None, suggested_basis: [], decide_for_me: false, )"
      R"(for_agent: None, blocks: [], cost: None, raised_at: "r", asked_by: None })");
  // The counts stay 0 although one probe is listed: rendering shows the stored values and derives
  // nothing. `void_count` and `void_` appear as "void" and "Void", and a probe as a plain tuple.
  EXPECT_EQ(
      view::render(Score{.probes = {{"a", "b", ProbeOutcome::void_}}, .line = "l"}),
      R"(Score { asked: 0, matched: 0, missed: 0, void: 0, verdict: Inconclusive, probes: [("a", "b", Void)], line: "l" })");
  // The first 40 characters end on the "w" of `why`, enough to check the opening fields without
  // spelling out the whole item.
  EXPECT_EQ(view::render(PlanItem{.id = "i", .cost = CostKnown{{1, "e"}}, .state = ItemBlocked{"r"}}).substr(0, 40),
            R"(PlanItem { id: ItemId("i"), title: "", w)");
  // In the rendering the state is a nested value under its own name, followed by `queue_item`.
  EXPECT_NE(
      view::render(PlanItem{.cost = CostKnown{{1, "e"}}, .state = ItemBlocked{"r"}})
          .find(
              R"(cost: Known(Cost { agents: 1, estimate: "e" }), test: "", implementation: [], knowledge: [], closure: [], state: Blocked { reason: "r" }, queue_item: None })"),
      std::string::npos);
  // Minutes are signed, so a negative number is rendered as it stands.
  EXPECT_EQ(view::render(NotDelivered{.minutes = -5}),
            R"(NotDelivered { to: "", held: 0, oldest: "", minutes: -5, no_route: false, line: "" })");
  EXPECT_EQ(
      view::render(door::FindingsView{.outcome = door::CheckOutcome::could_not_run, .engine = k_brain}),
      R"(FindingsView { outcome: CouldNotRun, findings: [], engine: EngineIdentity { engine: "brain", identity: "kit 4" } })");
  EXPECT_EQ(view::render(MenuEntry{.label = "x", .route = door::RouteToOrchestrator{"main"}}),
            R"(MenuEntry { label: "x", route: Orchestrator { seat: OrchestratorId("main") }, node: None })");
  // A variant holding one unnamed value renders in round brackets, not in braces with a field
  // name.
  EXPECT_EQ(view::render(door::TokenEstimate{door::TokensMeasured{4}}), "Measured(4)");
  // The combining accent is escaped by its code point, as it would otherwise merge with the letter
  // before it; the plain "e" stays.
  EXPECT_EQ(view::render(std::string("e\u0301\t")), "\"e\\u{301}\\t\"");
}

}  // namespace
}  // namespace morvik::ide::loop_views
