/*
 * Pins the exact JSON written for tool outputs and the short text picked out of it. In the main
 * table a ToolKind and a payload go through serialize_door_output to text and through
 * door_output_tree to a value tree, and both must give the same string. Such trees then feed
 * first_line_or_reason, which is also tried on small hand-written JSON texts, once as nlohmann's
 * tree and once as the project's own parsed one. The tests share only a constant, so they can run
 * in any order.
 */
#include "ide/mv_door/tool_output.hpp"

#include <gtest/gtest.h>

#include "common/json/nlohmann.hpp"

namespace morvik::ide::door {
namespace {

// EXPECT_TRUE records a failure and goes on, so when serialize_door_output returns false the
// caller still compares whatever was left in the text.
std::string written(const ToolOutput& output) {
  std::string text;
  EXPECT_TRUE(serialize_door_output(output, text));
  return text;
}

// Rows built with this expect {"engine":"brain","identity":"kit 4"} in their strings, so a change
// here has to be made there too.
const EngineIdentity k_engine{"brain", "kit 4"};

TEST(DoorOutput, EveryOutputIsWrittenWithItsToolsNameAndWhatItHolds) {
  struct Case {
    ToolOutput output;
    // Views of string literals, which live as long as the program; a row must not be given a
    // temporary std::string here.
    std::string_view expected;
  };
  // The list's type is spelled out because nested braces alone give nothing to deduce a Case from.
  // Several rows pin what is left out: an OutcomeDone without an agent writes no "agent" key, and
  // an empty card_lint or notYetProvided disappears, while empty events, entries, answer and
  // refusals stay as []. Key spelling is pinned as well: card_lint is in snake case, showMe and
  // needsYou in camel case.
  for (
      const Case& c : std::initializer_list<Case>{
          {{ToolKind::whats_new, WhatsNewOutput{}}, R"({"tool":"whats_new","output":{"events":[]}})"},
          {{ToolKind::whats_new, WhatsNewOutput{{{.seq = 7,
                                 .at = "09:14",
                                 .kind = "finished",
                                 .text = "h1 finished",
                                 .agent = "h1",
                                 .show_me = ShowMeView{"build", "h1"}}}}},
           R"({"tool":"whats_new","output":{"events":[{"seq":7,"at":"09:14","kind":"finished","text":"h1 finished","agent":"h1","showMe":{"room":"build","point":"h1"}}]}})"},
          {{ToolKind::ask_person, AskPersonOutput{"c-1", {}}}, R"({"tool":"ask_person","output":{"card":"c-1"}})"},
          {{ToolKind::ask_person, AskPersonOutput{"c-1", {"no buttons in words"}}},
           R"({"tool":"ask_person","output":{"card":"c-1","card_lint":["no buttons in words"]}})"},
          {{ToolKind::start_agent, AgentOutcome{OutcomeDone{.line = "Started."}}},
           R"({"tool":"start_agent","output":{"outcome":"done","line":"Started."}})"},
          {{ToolKind::delegate, AgentOutcome{OutcomeDone{.agent = "h7", .line = "Under h2."}}},
           R"({"tool":"delegate","output":{"outcome":"done","agent":"h7","line":"Under h2."}})"},
          {{ToolKind::stop_agent, AgentOutcome{OutcomeProposed{"c-2", "Asked."}}},
           R"({"tool":"stop_agent","output":{"outcome":"proposed","card":"c-2","line":"Asked."}})"},
          {{ToolKind::report, AgentOutcome{OutcomeWaiting{"busy"}}},
           R"({"tool":"report","output":{"outcome":"waiting","reason":"busy"}})"},
          {{ToolKind::add_task, AgentOutcome{OutcomeRefused{"not on your menu"}}},
           R"({"tool":"add_task","output":{"outcome":"refused","reason":"not on your menu"}})"},
          {{ToolKind::person_focus,
            PersonFocusView{
                .mode = FocusModeView::orchestrated, .space = Space::code, .project = "shop", .file = "a.ts"}},
           R"({"tool":"person_focus","output":{"mode":"orchestrated","space":"code","project":"shop","file":"a.ts"}})"},
          {{ToolKind::read_record, RecordView{.engine = k_engine}},
           R"({"tool":"read_record","output":{"entries":[],"engine":{"engine":"brain","identity":"kit 4"}}})"},
          {{ToolKind::read_record, RecordView{.entries = {{.id = "D-1", .kind = "decision", .words = "Use SQLite."}},
                                   .not_yet_provided = {RecordPart::open_questions},
                                   .engine = k_engine}},
           R"({"tool":"read_record","output":{"entries":[{"id":"D-1","kind":"decision","words":"Use SQLite."}],"notYetProvided":["openQuestions"],"engine":{"engine":"brain","identity":"kit 4"}}})"},
          {{ToolKind::read_findings,
            FindingsView{CheckOutcome::could_not_run,
                         {{.id = "f1", .code = "R1", .outcome = CheckOutcome::attention, .summary = "Slow."}},
                         k_engine}},
           R"({"tool":"read_findings","output":{"outcome":"could-not-run","findings":[{"id":"f1","code":"R1","outcome":"attention","summary":"Slow."}],"engine":{"engine":"brain","identity":"kit 4"}}})"},
          {{ToolKind::query_state, StateAnswer{{}, true, k_engine}},
           R"({"tool":"query_state","output":{"answer":[],"nothingRecorded":true,"engine":{"engine":"brain","identity":"kit 4"}}})"},
          {{ToolKind::record_grant, CaptureReceipt{"G-1", "Kept.", k_engine}},
           R"({"tool":"record_grant","output":{"id":"G-1","line":"Kept.","engine":{"engine":"brain","identity":"kit 4"}}})"},
          {{ToolKind::report_panel, PanelOutcome{PanelRefused{{}, "No lens."}}},
           R"({"tool":"report_panel","output":{"outcome":"refused","refusals":[],"line":"No lens."}})"},
          {{ToolKind::report_review, ReviewOutcome{ReviewAccepted{"review", CheckOutcome::blocking, 2, "Two."}}},
           R"({"tool":"report_review","output":{"outcome":"accepted","check":"review","reads":"blocking","findings":2,"line":"Two."}})"},
          {{ToolKind::open_question, QuestionOutcome{QuestionSeamed{"c-3", "price", "9", "Built."}}},
           R"({"tool":"open_question","output":{"outcome":"seamed","card":"c-3","seam":"price","default":"9","line":"Built."}})"},
          {{ToolKind::record_observation, ObservationKept{"o-1", "obs/o-1.json", "Kept."}},
           R"({"tool":"record_observation","output":{"id":"o-1","path":"obs/o-1.json","line":"Kept."}})"},
          {{ToolKind::resource_holds, HoldOutcome{HoldRefused{"h2", "09:00", true, "Held."}}},
           R"({"tool":"resource_holds","output":{"held":"refused","by":"h2","since":"09:00","stale":true,"line":"Held."}})"},
          {{ToolKind::wait_for_resource, WaitOutcome{WaitNotHeld{false, "Nobody."}}},
           R"({"tool":"wait_for_resource","output":{"wait":"notHeld","known":false,"line":"Nobody."}})"},
          {{ToolKind::wait_for_resource, WaitOutcome{WaitNotHeld{true, "Quiet.", Quiet{"09:00", "ps every 5s"}}}},
           R"({"tool":"wait_for_resource","output":{"wait":"notHeld","known":true,"line":"Quiet.","quiet":{"since":"09:00","method":"ps every 5s"}}})"},
          {{ToolKind::talk_status,
            TalkStatus{.seat = "main", .line = "Two at work.", .helpers = {2, 0, 0, 0}, .needs_you = 1}},
           R"({"tool":"talk_status","output":{"seat":"main","line":"Two at work.","helpers":{"working":2,"waiting":0,"blocked":0,"stalled":0},"needsYou":1}})"},
          {{ToolKind::helper_prose, HelperProseView{"h1", {{3, "09:14", "Tests pass."}}, 11}},
           R"({"tool":"helper_prose","output":{"agent":"h1","lines":[{"seq":3,"at":"09:14","text":"Tests pass."}],"characters":11}})"},
      }) {
    EXPECT_EQ(written(c.output), c.expected);
    // The value tree holds exactly what the text holds.
    EXPECT_EQ(door_output_tree(c.output).dump(), c.expected);
  }
}

TEST(DoorOutput, TheTagWordIsTheToolsNameForEveryKind) {
  for (std::size_t i = 0; i < k_tool_count; ++i) {
    // Counting up to k_tool_count reaches the kinds only while the enumerators run from 0 without
    // gaps.
    const auto kind = static_cast<ToolKind>(i);
    const std::string expected = "{\"tool\":\"" + std::string(tool_name(kind)) + "\",";
    // The payload is the same AgentOutcome for each kind, even where the tool would answer with
    // another type, so the tag has to come from the kind alone. The expected start includes the
    // closing quote and comma; without them a name that merely begins with the right one would
    // pass.
    EXPECT_TRUE(written({kind, AgentOutcome{OutcomeWaiting{"x"}}}).starts_with(expected)) << i;
  }
  // The loop takes both sides from the same number and would not notice reordered enumerators.
  // These two fixed pairs do: a new enumerator placed before number 7 shifts both and fails here.
  EXPECT_EQ(tool_name(static_cast<ToolKind>(7)), "delegate");
  EXPECT_EQ(tool_name(static_cast<ToolKind>(26)), "report");
}

TEST(DoorOutput, TheFirstLineOrReasonIsTakenFromTheValueTree) {
  struct Case {
    ToolOutput output;
    std::optional<std::string> expected;
  };
  // Done and proposed outcomes give their line, waiting and refused ones their reason. An event's
  // "text" does not count, so the whats_new row gives nothing although it holds words.
  for (const Case& c : std::initializer_list<Case>{
           {{ToolKind::start_agent, AgentOutcome{OutcomeDone{.line = "Started."}}}, "Started."},
           {{ToolKind::start_agent, AgentOutcome{OutcomeProposed{"c", "Put to them."}}}, "Put to them."},
           {{ToolKind::report, AgentOutcome{OutcomeWaiting{"busy"}}}, "busy"},
           {{ToolKind::report, AgentOutcome{OutcomeRefused{"no proof"}}}, "no proof"},
           {{ToolKind::talk_status, TalkStatus{.seat = "main", .line = "All well."}}, "All well."},
           {{ToolKind::whats_new, WhatsNewOutput{{{.seq = 1, .at = "t", .kind = "k", .text = "x"}}}}, std::nullopt},
           {{ToolKind::person_focus, PersonFocusView{}}, std::nullopt},
           {{ToolKind::read_record, RecordView{}}, std::nullopt},
           {{ToolKind::read_findings, FindingsView{}}, std::nullopt},
       })
    EXPECT_EQ(first_line_or_reason(door_output_tree(c.output)), c.expected);

  struct Json {
    std::string_view json;
    std::optional<std::string> expected;
  };
  // The rows fix the order of the search. A line on the object itself wins over a deeper one
  // written earlier ("shallow", not "deep"), and line wins over reason even when reason comes
  // first. A line that is not text is passed over: with "line":3 the search goes on to the reason,
  // or down to the nested "x". Only a key of exactly that name counts, not "lines" and not the
  // word "line" as an array element.
  for (const Json& c : std::initializer_list<Json>{
           {R"({"a":[{"b":{"line":"deep"}}],"line":"shallow"})", "shallow"},
           {R"({"reason":"why","line":"first"})", "first"},
           {R"({"line":3,"reason":"the text one"})", "the text one"},
           {R"({"line":3,"a":{"line":"x"}})", "x"},
           {R"({"tool":"report","output":{"lines":["x"]}})", std::nullopt},
           {R"([[],{},"line"])", std::nullopt},
       }) {
    // Rows must be valid JSON, since nlohmann's parse throws on anything else.
    EXPECT_EQ(first_line_or_reason(nlohmann::ordered_json::parse(c.json)), c.expected) << c.json;
    // The same expectation holds for the project's own parsed tree, so a change to the search must
    // keep both kinds of tree in agreement.
    EXPECT_EQ(first_line_or_reason(json::parse(c.json)->root()), c.expected) << c.json;
  }
}

}  // namespace
}  // namespace morvik::ide::door
