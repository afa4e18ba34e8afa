/*
 * Tests the merged proof view with fixed records and runs, and the life cycle of `ProofRuns` with
 * a proof function that the test itself holds back and releases. The view is compared as whole
 * JSON text, so field order, line order and explicit nulls are part of the check. The second test
 * depends on its order: each start builds on the state the previous one left behind.
 */
#include "ide/connections/proof_commands.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>

#include "common/json/read.hpp"
#include "testsupport/desktop.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

using namespace std::chrono_literals;

TEST(ClaudeProofsView, EachVersionOnceWithThisRunsWordOverTheRecords) {
  // The first list holds proven versions, the second failed ones. 2.1.400 is in both and must come
  // out proven, yet it stands before 2.1.300 because the failed list is merged first.
  const Proven record{{"2.1.295", "2.1.400"}, {"2.1.400", "2.1.300"}};
  const std::vector<ProofProgress> runs{{"2.1.300", ProofStage::failed, 17, 17, "a case failed"},
                                        {"2.1.500", ProofStage::running, 4, 17, ""}};
  const ClaudeProofsView view = claude_proofs_view("2.1.500 (Claude Code)", record, runs);
  EXPECT_EQ(json::write_text(view),
            R"x({"installed":"2.1.500 (Claude Code)","versions":[)x"
            R"({"version":"2.1.500","installed":true,"state":"running","at":4,"of":17,"reason":null},)"
            R"({"version":"2.1.400","installed":false,"state":"proven","at":0,"of":0,"reason":null},)"
            R"({"version":"2.1.300","installed":false,"state":"failed","at":17,"of":17,"reason":"a case failed"},)"
            R"({"version":"2.1.295","installed":false,"state":"proven","at":0,"of":0,"reason":null}]})");
  const ClaudeProofsView none = claude_proofs_view(std::nullopt, Proven{{"2.1.295"}, {}}, {});
  EXPECT_EQ(json::write_text(none),
            R"({"installed":null,"versions":[)"
            R"({"version":"2.1.295","installed":false,"state":"proven","at":0,"of":0,"reason":null}]})");
  // The installed version written another way ("2.1.295+1" is not it, "2.1.295" is).
  const ClaudeProofsView same = claude_proofs_view("2.1.295", Proven{{"2.1.295"}, {}}, {});
  // The installed version and the record name the same version, so one line must carry both the
  // installed flag and the proven state.
  ASSERT_EQ(same.versions.size(), 1u);
  EXPECT_TRUE(same.versions[0].installed);
  EXPECT_EQ(same.versions[0].state, "proven");
}

TEST(ProofRuns, TellsEachCaseAndTheEndAndProvesAgainOnlyWhenAskedAndNotRunning) {
  // The promise keeps the proof under way after its second progress report, so the running state
  // can be examined without a race.
  std::promise<void> go;
  std::shared_future<void> released = go.get_future().share();
  std::atomic<int> told = 0;
  ProofRuns runs([released](std::filesystem::path, std::string,
                            const ProofRunOptions& options) -> std::expected<void, std::string> {
    options.progress(0, 17);
    options.progress(1, 17);
    released.wait();
    return std::unexpected(std::string("publish_theme tool, Ask, default: expected Asked"));
  });
  const testing::TempDir data;
  EXPECT_EQ(runs.start(data.path(), "2.1.400", false, [&] { ++told; }), ProofRuns::Start::started);
  // Progress is reported from 0 and shown from 1: `progress(1, 17)` appears as case 2 of 17.
  testing::poll_until([&] { return runs.runs()[0].at == 2; });
  EXPECT_EQ(runs.runs(), (std::vector<ProofProgress>{{"2.1.400", ProofStage::running, 2, 17, ""}}));
  EXPECT_EQ(runs.start(data.path(), "2.1.400", true), ProofRuns::Start::running) << "one proof of a version at a time";
  go.set_value();
  testing::poll_until([&] { return runs.runs()[0].stage != ProofStage::running; });
  EXPECT_EQ(runs.runs()[0].reason, "publish_theme tool, Ask, default: expected Asked");
  EXPECT_EQ(runs.runs()[0].stage, ProofStage::failed);
  // Waited for separately, since the new stage may be visible before the last callback has run.
  testing::poll_until([&] { return told == 4; });
  EXPECT_EQ(told, 4) << "started, two cases, ended";
  EXPECT_EQ(runs.start(data.path(), "2.1.400", false), ProofRuns::Start::already_tried);
  // The future is already released, so this proof ends by itself and adds four more calls. The
  // test waits for all eight because the callback writes to a local variable.
  EXPECT_EQ(runs.start(data.path(), "2.1.400", true, [&] { ++told; }), ProofRuns::Start::started)
      << "the person may ask again";
  // Its last word told, the proof's thread no longer reaches the runs.
  EXPECT_TRUE(testing::poll_until([&] { return told == 8; }));
}

}  // namespace
}  // namespace morvik::ide
