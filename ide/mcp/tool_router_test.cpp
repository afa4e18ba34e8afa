// The tool router: on whose behalf an approved request runs, and the one text the agent reads.
#include "ide/mcp/tool_router.hpp"

#include <gtest/gtest.h>

#include "ide/mcp/tool_rig_test.hpp"

namespace morvik::ide {
namespace {

TEST(ToolRouter, TheAskingSessionIsALiveSessionTheRestartRecoveryOrNoOne) {
  ToolRig rig;
  EXPECT_EQ(rig.route("p1", "board_read"), "Your board is empty.");
  EXPECT_EQ(rig.route("h1", "board_read"), "The work given to you is empty.");

  // The restart recovery acts with the live main orchestrator's seat; without one it is refused.
  EXPECT_EQ(rig.route("morvik-restart-recovery", "board_read"), "Your board is empty.");
  mark_session_ended(*rig.context->sessions, "m1", 0);
  for (const char* asker : {"m1", "morvik-restart-recovery", "recipe-r1", "recipe-", "nobody"})
    EXPECT_EQ(rig.route(asker, "board_read"), std::string("refused: ") + std::string(k_asker_ended)) << asker;

  // A live session whose id begins "recipe-" is used as it is.
  Session recipe_like = rig.helper;
  recipe_like.id = "recipe-h9";
  ASSERT_TRUE(register_session(*rig.context->sessions, recipe_like));
  EXPECT_EQ(rig.route("recipe-h9", "board_read"), "The work given to you is empty.");
}

TEST(ToolRouter, ARefusalOfTheToolIsTheRoutersRefusalWordForWord) {
  ToolRig rig;
  EXPECT_EQ(rig.route("h1", "board_move", R"({"id":"w9","status":"Working"})"),
            "refused: There is no work item w9; board_read lists yours.");
  EXPECT_EQ(rig.route("h1", "keep_record", R"({"text":"x"})"), "refused: There is no tool called keep_record.");
}

}  // namespace
}  // namespace morvik::ide
