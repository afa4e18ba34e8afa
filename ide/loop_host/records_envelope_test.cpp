// The two envelopes, a host call's (tag `call`) and a tool call's (tag `tool`), each with its
// content under `input`: every form (tag first, input first, the two-element list) against every
// fault of the envelope, on the roads each is read from.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ide/loop_host/records_test_support.hpp"

namespace morvik::ide {
namespace {

using records_testing::Outcome;
using records_testing::Way;

// What the test needs to know of one envelope. The table fills it by position, so a field added or
// moved here must be matched in both entries there.
struct Envelope {
  std::string name;  // "HostCall"
  std::string tag;   // "call"
  std::string kind;  // a kind with a valid input, and that input
  std::string input;
  // Counted from 0 in the order of the words list: answer follows say, so it is 1, and stop_agent
  // is 8. A kind added ahead of it shifts the number.
  std::size_t index;      // the kind's position
  // Used with the unknown name as well, where the name's error is expected and not this one.
  std::string bad_input;  // an input that kind refuses, and the refusal
  std::string bad_input_error;
  // Compared as a whole, so adding, renaming or reordering a kind changes the expected text.
  std::string words;  // the unknown-variant list
  std::vector<Way> ways;
};

enum class Form { tag_first, input_first, list };

// Both tag and input are pasted in as raw JSON, so a caller quotes a name itself and can pass a
// number or an object as the tag. The object forms carry an extra note key, which the rows
// expected to read ok show is ignored. For tag_first and the kind answer the text starts
// {"call":"answer","note":[1],"input":
std::string call(Form form, const Envelope& e, const std::string& tag, const std::string& input) {
  switch (form) {
    case Form::tag_first:
      return "{\"" + e.tag + "\":" + tag + ",\"note\":[1],\"input\":" + input + "}";
    case Form::input_first:
      return "{\"input\":" + input + ",\"note\":[1],\"" + e.tag + "\":" + tag + "}";
    case Form::list:
      return "[" + tag + "," + input + "]";
  }
  // Not reached for the three forms; it gives the function a value to return after the switch.
  return {};
}

// Drops the summary of a record that was read, since these rows ask just whether it was read; a
// failure keeps its exact text.
std::string text_of(const Outcome& o) { return o.ok ? "ok" : o.text; }

// Runs each envelope through its roads and the three forms, building the rows anew each time
// because some expected errors depend on the form or the road. The kinds without content follow at
// the end.
TEST(RecordEnvelopes, EveryFormMeetsEveryFaultOfTheEnvelope) {
  const std::vector<Envelope> envelopes = {
      {"HostCall",
       "call",
       "answer",
       R"({"card":"c1","answer":"later","by":"ada"})",
       1,
       R"({"card":"c1"})",
       "missing field `answer`",
       "one of `say`, `answer`, `authorisePlan`, `tickItem`, `pauseEveryone`, `resumeEveryone`, `comingBack`, "
       "`setOrchestrator`, `setAutonomy`, `setAskList`, `setMonthlyLimit`, `setWaking`, `focusChanged`, `typing`, "
       "`handChange`, `tick`, `callTool`, `compact`, `pinSegment`, `previewCompact`, `setAutoRefresh`, "
       "`correctWhatIKnow`, `sortRamble`, `decideExploration`, `reportCheck`, `recordExploration`, `startIntake`, "
       "`templateUsed`, `reportSignal`, `reportContract`, `receiveFiles`, `reportLook`, `setFeatures`, "
       "`orchestratorBrief`, `importStatements`, `talkSession`, `endTalk`, `setLoopDecisions`, `setMachine`, "
       "`sessionResumed`, `takeOver`, `cardDetail`, `commandCentre`, `rail`, `plans`, `buildRoom`, `whatIKnow`, "
       "`teamRoom`, `briefing`, `changedForYou`, `contextView`, `explorations`, `stageEvents`, `intakeSteps`, "
       "`liveMap`, `routingMenu`, `loopDecisions`",
       {Way::value}},
      {"ToolCall",
       "tool",
       "stop_agent",
       R"({"agent":"a1","reason":"idle"})",
       8,
       R"({"agent":"a1"})",
       "missing field `reason`",
       "one of `whats_new`, `person_focus`, `read_record`, `read_findings`, `query_state`, `ask_person`, "
       "`start_agent`, `delegate`, `stop_agent`, `move_agent`, `request_landing`, `record_grant`, `record_decision`, "
       "`record_supersession`, `send_to_agent`, `report_panel`, `report_review`, `open_question`, "
       "`wait_on_contract`, `send_to_orchestrator`, `report_contract`, `record_observation`, `resource_holds`, "
       "`resource_released`, `wait_for_resource`, `break_hold`, `report`, `talk_status`, `add_task`, "
       "`helper_prose`",
       {Way::value, Way::content}},
  };
  for (const Envelope& e : envelopes) {
    // The name must be one entry_reader knows, because the result is dereferenced at once.
    auto read = *records_testing::entry_reader(e.name);
    const std::string adjacent = "adjacently tagged enum " + e.name;
    const std::string kind = "\"" + e.kind + "\"";
    for (Way way : e.ways) {
      const bool content = way == Way::content;
      for (Form form : {Form::tag_first, Form::input_first, Form::list}) {
        const bool list = form == Form::list;
        struct Row {
          std::string situation;
          std::string json;
          std::string expected;
        };
        // The tag's form decides most of these. An object with the kind as its single key passes
        // in the object forms but not in a list. A number is refused in the object forms on both
        // roads, while in a list the content road takes it as the kind's position, so [1, input]
        // style texts pass there and fail on the value road. The unknown name comes with a refused
        // input to show that the name is reported first, even when the input is written before it.
        std::vector<Row> rows = {
            {"ok", call(form, e, kind, e.input), "ok"},
            {"input refused", call(form, e, kind, e.bad_input), e.bad_input_error},
            {"unknown name", call(form, e, R"("Bogus")", e.bad_input), "unknown variant `Bogus`, expected " + e.words},
            {"tag as object", call(form, e, "{\"" + e.kind + "\":null}", e.input),
             list ? "invalid type: map, expected variant identifier" : "ok"},
            {"tag as an object of two keys", call(form, e, R"({"a":null,"b":null})", e.input),
             list ? "invalid type: map, expected variant identifier"
                  : "invalid value: map, expected map with a single key"},
            {"tag as number", call(form, e, std::to_string(e.index), e.input),
             !list     ? "invalid type: integer `" + std::to_string(e.index) + "`, expected string or map"
             : content ? "ok"
                       : "invalid type: integer `" + std::to_string(e.index) + "`, expected variant identifier"},
        };
        // A list can have a wrong length, where an object can lack a key, so each form gets its
        // own faults.
        if (list) {
          rows.push_back({"list of 0", "[]", "invalid length 0, expected " + adjacent});
          rows.push_back({"list of 1", "[" + kind + "]", "invalid length 1, expected " + adjacent});
          // The two roads word a surplus element differently, though both count 3.
          rows.push_back({"list of 3", "[" + kind + "," + e.input + ",1]",
                          content ? "invalid length 3, expected 2 elements in sequence"
                                  : "invalid length 3, expected fewer elements in array"});
          // The input is read before the surplus element is noticed, so its own error wins over
          // the length.
          rows.push_back(
              {"list of 3, the input refused first", "[" + kind + "," + e.bad_input + ",1]", e.bad_input_error});
        } else {
          rows.push_back({"missing tag", "{\"input\":" + e.input + "}", "missing field `" + e.tag + "`"});
          rows.push_back({"missing input", "{\"" + e.tag + "\":" + kind + "}", "missing field `input`"});
          // With both keys absent the tag is the one reported. The unrelated note key causes no
          // error of its own.
          rows.push_back({"neither", R"({"note":1})", "missing field `" + e.tag + "`"});
        }
        for (const Row& row : rows) {
          EXPECT_EQ(text_of(read(row.json, way)), row.expected)
              << e.name << ", " << row.situation << " (" << (content ? "content" : "value") << "): " << row.json;
        }
      }
      // A bare name is not a short form of the envelope, even for a kind that exists.
      EXPECT_EQ(text_of(read("\"" + e.kind + "\"", way)),
                "invalid type: string \"" + e.kind + "\", expected " + adjacent);
      EXPECT_EQ(text_of(read("5", way)), "invalid type: integer `5`, expected " + adjacent);
      EXPECT_EQ(text_of(read("null", way)), "invalid type: null, expected " + adjacent);
    }
  }

  // The kinds that carry nothing: absent, null or {} as their input, in every form.
  auto host = *records_testing::entry_reader("host");
  struct Unit {
    std::string json;
    std::string expected;
  };
  for (std::string kind : {"liveMap", "commandCentre"}) {
    // The error names the variant with a capital: 'l' - 'a' + 'A' is 'L', so liveMap becomes
    // LiveMap. This holds for names that start with a lowercase ASCII letter.
    std::string refused =
        "invalid type: map, expected unit variant HostCall::" + std::string(1, kind[0] - 'a' + 'A') + kind.substr(1);
    // An object may leave input out or give null, in either order, but {} is refused because it is
    // a map and not nothing. A list has no such leave: it needs the null, and a list of one fails
    // on its length.
    for (const Unit& u : std::vector<Unit>{
             {R"({"call":")" + kind + R"("})", "ok"},
             {R"({"call":")" + kind + R"(","input":null})", "ok"},
             {R"({"input":null,"call":")" + kind + R"("})", "ok"},
             {R"({"call":")" + kind + R"(","input":{}})", refused},
             {R"({"input":{},"call":")" + kind + R"("})", refused},
             {R"([")" + kind + R"(",null])", "ok"},
             {R"([")" + kind + R"(",{}])", refused},
             {R"([")" + kind + R"("])", "invalid length 1, expected adjacently tagged enum HostCall"},
         }) {
      EXPECT_EQ(text_of(host(u.json, Way::value)), u.expected) << u.json;
    }
  }
}

}  // namespace
}  // namespace morvik::ide
