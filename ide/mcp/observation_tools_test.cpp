// record_observation and read_observations through the dispatcher, over a real event log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "ide/mcp/tool_rig_test.hpp"

namespace morvik::ide {
namespace {

// The calls build on each other: the refused ones must leave no event, and the later counts depend
// on exactly four observations.
TEST(Observations, AMeasurementIsKeptWithItsLimitsAndReadBack) {
  ToolRig rig;
  ::unsetenv("COMPUTERNAME");
  ::setenv("HOSTNAME", "build-box", 1);
  struct Case {
    const char* args;
    const char* refusal;
  };
  // One case each for a missing, a blank and a mistyped field. The first lacks three fields and is
  // told about `what`, the earliest.
  for (const Case& c : std::initializer_list<Case>{
           {R"({"limits":"x"})", "`what` is required: what was measured \u2014 the question, not the answer."},
           {R"({"what":"w","found":"f","method":"m","limits":"   "})",
            "`limits` is required: what this does NOT establish. Required. \"Nothing\" is allowed and is itself a "
            "claim "
            "\u2014 but a measurement without its limits is the thing it was measuring standing in for the thing it "
            "could not show."},
           {R"({"what":"w","found":7,"method":"m","limits":"l"})", "`found` is required: what was found."},
       })
    EXPECT_EQ(rig.call(rig.helper, "record_observation", c.args), std::string("refused: ") + c.refusal);

  const std::string kept = rig.call(
      rig.helper, "record_observation",
      R"({"what":"Cold start","found":"1.2 s","method":"hyperfine, 10 runs","limits":"Nothing","about":"cart"})");
  // The time differs from run to run, so the text is checked on either side of it.
  EXPECT_TRUE(kept.starts_with("{\n  \"at\": ")) << kept;
  EXPECT_NE(kept.find("\"who\": \"Helper: shop\",\n  \"on\": \"build-box\",\n  \"about\": \"cart\"\n}"),
            std::string::npos)
      << kept;
  // A single event, so the refused calls recorded nothing.
  const auto events = events_since(*rig.context->events, 0);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].summary, "Cold start \u2014 1.2 s");
  EXPECT_EQ(events[0].by, "Helper: shop");

  for (int i = 0; i < 3; ++i)
    rig.call(rig.helper, "record_observation",
             R"({"what":"Run )" + std::to_string(i) + R"(","found":"ok","method":"m","limits":"l"})");
  // Observations are flat objects, so each opening brace stands for one.
  auto count = [&](std::string_view args) {
    return std::ranges::count(rig.call(rig.lead, "read_observations", args), '{');
  };
  // Raised to 1. The next line's 500 is cut to 200, still enough for all four, and the string "2"
  // gives the default of 20, so four again.
  EXPECT_EQ(count(R"({"most":0})"), 1);
  EXPECT_EQ(count(R"({"most":500})"), 4);
  EXPECT_EQ(count(R"({"most":"2"})"), 4);
  // Matching ignores case: "COLD" finds "Cold start".
  EXPECT_EQ(count(R"({"matching":"COLD"})"), 1);
  EXPECT_EQ(rig.call(rig.lead, "read_observations", R"({"matching":"nothing like it"})"), "[]");
  // The newest first (those of one second in the log's order), so one is the head of them all.
  const auto all = nlohmann::ordered_json::parse(rig.call(rig.lead, "read_observations", R"({"most":500})"));
  EXPECT_EQ(nlohmann::ordered_json::parse(rig.call(rig.lead, "read_observations", R"({"most":1})")),
            nlohmann::ordered_json::array({all.at(0)}));
}

}  // namespace
}  // namespace morvik::ide
