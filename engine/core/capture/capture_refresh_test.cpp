/*
 * Checks the bound arithmetic on plain lists of ids, then drives the after-capture step directly
 * with hand-made outcomes and no lock held. Neither test needs a real repository: the first never
 * touches a file, and the second covers a proposal, which is skipped, and a locked record, whose
 * refresh is turned down.
 */
#include "engine/core/capture/capture_refresh.hpp"

#include <gtest/gtest.h>

namespace morvik::engine {
namespace {

TEST(CapturePresence, TheBoundDecidesWhatIsCarriedAndNamesWhatFellOut) {
  const std::vector<std::string> five = {"D-005", "D-004", "D-003", "D-002", "D-001"};
  const Presence three = presence_of("D-005", five, 3.0);
  EXPECT_EQ(three.report, (nlohmann::json{{"presenceLimit", 3},
                                          {"inForce", 5},
                                          {"thisInForce", true},
                                          {"thisCarried", true},
                                          {"overBound", true},
                                          {"omitted", 2},
                                          {"omittedIds", {"D-002", "D-001"}}}));
  // Zero, a fraction and no limit at all each fall back to the full count, so the reported limit
  // is 5 and nothing is omitted.
  for (const std::optional<double> untrusted :
       {std::optional<double>(0.0), std::optional<double>(2.5), std::optional<double>()}) {
    const Presence p = presence_of("D-005", five, untrusted);
    EXPECT_EQ(p.report["presenceLimit"], 5);
    EXPECT_FALSE(p.over_bound);
    EXPECT_EQ(p.report["omitted"], 0);
  }
  // D-006 is not in the list. Two ids still fall out under 3, but `over_bound` stays false because
  // it also requires the id to be in force.
  const Presence lapsed = presence_of("D-006", five, 3.0);
  EXPECT_FALSE(lapsed.this_carried);
  EXPECT_FALSE(lapsed.over_bound);
  EXPECT_FALSE(lapsed.report["thisInForce"]);
}

TEST(CaptureRefresh, RunsOnlyForARecordedCommitmentAndOnlyUnderTheLock) {
  CaptureAnswerSlot slot;
  const AfterCapture step = capture_refresh(slot, "/nonexistent", "2026-06-01T10:00:00.000Z");
  CaptureOutcome proposal{
      .ok = true, .outcome = "recorded", .id = "D-001", .record = CorrectionRecord{.status = "proposed"}};
  // The slot is shared by both calls, so this one must come first, while `refresh` is still unset.
  step(proposal, RecordLocks{});
  EXPECT_FALSE(slot.refresh) << "a proposal changes nothing agents are shown";

  CaptureOutcome locked = proposal;
  locked.record->status = "locked";
  step(locked, RecordLocks{});  // no lock held: the surfaces may not be written, so the refresh cannot run
  ASSERT_TRUE(slot.refresh);
  EXPECT_EQ((*slot.refresh)["outcome"], "failed");
  EXPECT_EQ((*slot.refresh)["complete"], false);
  EXPECT_TRUE((*slot.refresh)["operation"].is_null());
  EXPECT_TRUE((*slot.refresh)["error"].get<std::string>().starts_with("surface-refresh: the brain lock is not held"));
  // Tests that the optional is empty, meaning no presence was measured, not that it holds false.
  EXPECT_FALSE(slot.this_carried);
  EXPECT_FALSE(slot.complete);
}

}  // namespace
}  // namespace morvik::engine
