// checkpoint through the dispatcher, on real repositories: the label it is given or the caller's
// default, the project it resolves, and the stored checkpoint its answer names.
#include <gtest/gtest.h>

#include "ide/landing/checkpoints.hpp"
#include "ide/mcp/tool_rig_test.hpp"

namespace morvik::ide {
namespace {

// Keeps the checkpoints in a file inside the rig's own temporary folder, so a test can read back
// what the tool stored instead of relying on its answer alone.
struct CheckpointRig : ToolRig {
  CheckpointRig() {
    checkpoints_file = dir / "data" / "checkpoints.json";
    fill_landing();
  }
  std::vector<Checkpoint> stored() { return read_checkpoints(checkpoints_file); }
  // Spells out the tool's answer from a stored checkpoint. Comparing against it proves that the id
  // and label the agent is told are the ones on disk; a change to the tool's wording has to be
  // repeated here.
  std::string answer_for(const Checkpoint& c, std::size_t places) {
    return "Checkpointed " + c.project + " as “" + c.label + "” (" + c.id + "): " + std::to_string(places) +
           " place(s) saved as they are, nothing in them changed. The person can go back to it in Rewind; "
           "request_rewind asks them to.";
  }
};

TEST(CheckpointTool, TakesTheProjectUnderTheGivenOrTheCallersLabel) {
  CheckpointRig rig;
  struct Case {
    std::string_view args;
    std::string_view label;
  };
  // One rig serves all three cases, so every call adds to the same file: the newest checkpoint is
  // the last in the list, and three are expected at the end.
  for (const Case& c : std::initializer_list<Case>{
           {"{}", "Checkpoint by Orchestrator: Shop"},
           {R"({"label":"  \t "})", "Checkpoint by Orchestrator: Shop"},
           {R"({"label":" Before the cart "})", "Before the cart"},
       }) {
    const std::string answer = rig.call(rig.lead, "checkpoint", c.args);
    const auto list = rig.stored();
    // Stops the test before back() would be called on an empty list, and shows the refusal that
    // caused it.
    ASSERT_FALSE(list.empty()) << answer;
    const Checkpoint& taken = list.back();
    EXPECT_EQ(taken.label, c.label) << c.args;
    EXPECT_EQ(taken.project, "Shop");
    EXPECT_FALSE(taken.automatic);
    ASSERT_FALSE(taken.entries.empty());
    EXPECT_EQ(taken.entries.front().path, rig.shop_path.string());
    EXPECT_EQ(answer, rig.answer_for(taken, taken.entries.size()));
  }
  EXPECT_EQ(rig.stored().size(), 3u);
}

TEST(CheckpointTool, RefusesHelpersAndProjectsItCannotTell) {
  CheckpointRig rig;
  // A helper is told that the tool does not exist, not that it lacks permission.
  EXPECT_EQ(rig.call(rig.helper, "checkpoint"), "refused: There is no tool called checkpoint.");
  EXPECT_EQ(rig.call(rig.main_seat, "checkpoint", R"({"project":"Nope"})"),
            "refused: \"Nope\" is not a project this session belongs to. It belongs to \"Shop\", \"Blog\".");
  // The main seat belongs to two projects, so leaving the project out is ambiguous and refused,
  // unlike for the lead above.
  EXPECT_EQ(rig.call(rig.main_seat, "checkpoint"),
            "refused: This session belongs to several projects (\"Shop\", \"Blog\"); name one with `project`.");
  EXPECT_TRUE(rig.stored().empty());

  // The main seat names the project; a folder that keeps no history is the checkpoint's own refusal.
  std::filesystem::remove_all(rig.blog_path / ".git");
  // The expected text comes from calling create_checkpoint on the same folder, so this checks that
  // the tool passes the refusal on unchanged without fixing its wording. The lower-case "blog"
  // still finds "Blog".
  EXPECT_EQ(rig.call(rig.main_seat, "checkpoint", R"({"project":"blog"})"),
            "refused: " + create_checkpoint(*rig.landing, "Blog", "x", false).error());
  EXPECT_TRUE(rig.stored().empty());
  // Shop can still be checkpointed after Blog was refused, and it is the only one stored.
  const std::string shop = rig.call(rig.main_seat, "checkpoint", R"({"project":"shop","label":"Night"})");
  ASSERT_EQ(rig.stored().size(), 1u);
  EXPECT_EQ(shop, rig.answer_for(rig.stored().front(), rig.stored().front().entries.size()));
  EXPECT_EQ(rig.stored().front().label, "Night");
}

}  // namespace
}  // namespace morvik::ide
