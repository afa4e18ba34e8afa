/*
 * Pins the two written forms of the shared loop values: the JSON text and the diagnostic
 * rendering. Both come from the same declarations, so a change to one declaration can break
 * expectations in both tests.
 */
#include "ide/mv_door/loop_values.hpp"

#include <gtest/gtest.h>

namespace morvik::ide::door {
namespace {

// Unset optional members leave no key behind: a Voice with just a name writes one key.
TEST(LoopValues, FollowTheWritingRules) {
  EXPECT_EQ(view::json_text(TokenCount{TokensKnown{0}}), R"({"known":0})");
  EXPECT_EQ(view::json_text(TokenEstimate{TokensAbout{12, "chars/4"}}),
            R"({"about":{"tokens":12,"method":"chars/4"}})");
  EXPECT_EQ(view::json_text(TokenEstimate{TokensUnknown{"no session"}}), R"({"unknown":"no session"})");
  // This is the largest 64-bit count, 2^64 - 1; a detour through a double would round it and
  // change the digits.
  EXPECT_EQ(view::json_text(TokenCount{TokensKnown{18446744073709551615u}}), R"({"known":18446744073709551615})");
  EXPECT_EQ(view::json_text(Voice{.name = "Say \"hi\"\nthen go: Åsa"}), R"({"name":"Say \"hi\"\nthen go: Åsa"})");
  EXPECT_EQ(view::json_text(Voice{.name = "Ada", .orchestrator = "main"}), R"({"name":"Ada","orchestrator":"main"})");
  EXPECT_EQ(view::json_text(CaptureReceipt{"D-4", "Kept.", EngineIdentity{"brain", "kit 4"}}),
            R"({"id":"D-4","line":"Kept.","engine":{"engine":"brain","identity":"kit 4"}})");
  EXPECT_EQ(view::json_text(Basis{BasisKind::intent_document, "intent/BRIEF.md:4", "fast"}),
            R"({"kind":"intentDocument","reference":"intent/BRIEF.md:4","words":"fast"})");
}

TEST(LoopValues, RenderWithTheirDeclaredNames) {
  EXPECT_EQ(view::render(TokenCount{TokensKnown{0}}), "Known(0)");
  EXPECT_EQ(view::render(TokenEstimate{TokensAbout{12, "chars/4"}}), R"(About { tokens: 12, method: "chars/4" })");
  // Here, unlike in JSON, unset members are shown as None, and an id is wrapped in its declared
  // type name.
  EXPECT_EQ(view::render(Voice{.name = "Ada", .agent = "h1"}),
            R"(Voice { name: "Ada", agent: Some(AgentId("h1")), orchestrator: None, profile: None })");
  EXPECT_EQ(
      view::render(CaptureReceipt{"D-4", "Kept.", {"brain", "kit 4"}}),
      R"(CaptureReceipt { id: RecordId("D-4"), line: "Kept.", engine: EngineIdentity { engine: "brain", identity: "kit 4" } })");
  EXPECT_EQ(view::render(CheckOutcome::could_not_run), "CouldNotRun");
  // The length 12 is needed because the text holds a zero byte as its eleventh character; without
  // it the string would end after ten.
  EXPECT_EQ(view::render(std::string("a\"b\\c\nd\te\r\0f", 12)), R"("a\"b\\c\nd\te\r\0f")");
  EXPECT_EQ(view::variant_name("whats_new"), "WhatsNew");
  EXPECT_EQ(view::snake_case("freeDiskMb"), "free_disk_mb");
}

}  // namespace
}  // namespace morvik::ide::door
