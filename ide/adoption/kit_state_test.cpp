/*
 * Checks read_kit_state twice over the same temporary folder: once with a log and no engine, then
 * with the built engine and no log. Between them the two passes cover the timings, the early
 * return without an engine, the engine's own identity and the last refresh.
 */
#include "ide/adoption/kit_state.hpp"

#include <gtest/gtest.h>

#include "common/json/read.hpp"
#include "ide/kit_cli/fixture_engine_test_support.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

TEST(KitState, TellsTheCarriedEngineItsLastRefreshAndTheMedianOfEachUse) {
  testing::TempDir dir;
  const auto log = dir / "kit-in-use.jsonl";
  const auto line = [](std::string_view engine, int ms, bool ok) {
    return R"({"at":1,"engine":")" + std::string(engine) + R"(","repository":"/r","ms":)" + std::to_string(ms) +
           R"(,"ok":)" + (ok ? "true" : "false") + "}\n";
  };
  // The times are out of order on purpose: unsorted, the middle of 10, 30, 20 would be 30 and not
  // the expected 20. The incomplete line and the one that is not JSON must not count as runs.
  testing::write_file(log, line("check", 10, true) + line("check", 30, true) + "{\"at\":1,\"engine\":\"check\"}\n" +
                               line("check", 20, true) + line("decisions", 40, true) + line("decisions", 10, true) +
                               "not json\r\n" + line("decisions", 30, true) + line("decisions", 20, true) +
                               line("capture", 5, false));
  testing::write_file(dir / "kit" / "kit-refreshes.json", R"({"refreshes":[{"at":1},{"at":2,"from":"0.2.9"}]})");

  {
    // Points at a file that does not exist, so no engine is found. The block ends this override
    // before the next one is set.
    kit_testing::ScopedEnv missing("MORVIK_BIN", (dir / "no-engine").string());
    const KitState state = read_kit_state(log, dir / "kit");
    EXPECT_FALSE(state.carried);
    // Null although the journal file exists, because the read stops before it when there is no
    // engine.
    EXPECT_TRUE(state.refreshed.is_null());
    EXPECT_EQ(state.journal, log.string());
    ASSERT_EQ(state.timings.size(), 2u);  // a use that never succeeded has no entry
    EXPECT_EQ(state.timings[0].engine, "check");
    EXPECT_EQ(state.timings[0].runs, 3u);
    EXPECT_EQ(state.timings[0].median_ms, 20u);
    EXPECT_EQ(state.timings[0].slowest_ms, 30u);
    EXPECT_EQ(state.timings[1].median_ms, 30u);  // the upper of the two middle values
  }
  // Needs the engine binary already built under the build folder.
  kit_testing::ScopedEnv real("MORVIK_BIN", (testing::build_dir() / "engine" / "morvik").string());
  const KitState state = read_kit_state(std::nullopt, dir / "kit");
  EXPECT_TRUE(state.carried);
  // Must be changed together with the version the engine declares.
  EXPECT_EQ(state.version, "0.3.0");
  EXPECT_TRUE(state.source && state.source->starts_with("sha256:"));
  EXPECT_EQ(state.refreshed.text, R"({"at":2,"from":"0.2.9"})");
  EXPECT_FALSE(state.journal);
  EXPECT_TRUE(state.timings.empty());
  EXPECT_EQ(json::write_text(state).find(R"("since":null)") != std::string::npos, true);
}

}  // namespace
}  // namespace morvik::ide
