// The project map and plan usage tools answer what the caller may see, as the person's own views do.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ide/mcp/tool_rig_test.hpp"

namespace morvik::ide {
namespace {

TEST(MapAndUsageTools, TheMapShowsTheCallersProjectsAndAFolderOutsideThemIsSaidSo) {
  ToolRig rig;
  const auto shop = nlohmann::json::parse(rig.call(rig.helper, "project_map"));
  // The helper's scope is Shop alone, while the main seat further down gets both projects.
  ASSERT_EQ(shop.size(), 1u);
  EXPECT_EQ(shop[0]["project"], "Shop");
  EXPECT_EQ(shop[0]["repositories"][0]["branch"], "main");
  // Shop's lead and the helper make the two; the main orchestrator m1 stands apart under its own
  // key.
  ASSERT_EQ(shop[0]["sessions"].size(), 2u) << shop.dump();
  EXPECT_EQ(shop[0]["sessions"][0]["id"], "p1");
  EXPECT_EQ(shop[0]["sessions"][1]["id"], "h1");
  EXPECT_EQ(shop[0]["sessions"][1]["you"], true);
  EXPECT_EQ(shop[0]["mainOrchestrator"]["id"], "m1");
  // Checks the raw text, since parsing would hide the two-space layout.
  EXPECT_TRUE(rig.call(rig.helper, "project_map").starts_with("[\n  {\n    \"project\": \"Shop\","));

  const auto all = nlohmann::json::parse(rig.call(rig.main_seat, "project_map"));
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1]["project"], "Blog");

  // A copy of the helper with a folder outside both projects. The label is unchanged, so the
  // sentence still begins with "Helper · shop".
  Session stray = rig.helper;
  stray.id = "h9";
  stray.repo_path = (rig.dir / "elsewhere").string();
  EXPECT_EQ(rig.call(stray, "project_map"), "Helper \u00b7 shop works in " + stray.repo_path +
                                                ", which is not part of any project yet. The person can add it to "
                                                "one in the IDE.");
}

TEST(MapAndUsageTools, UsageIsWhatEachAppSaidAndNeverAnEstimate) {
  ToolRig rig;
  // The rig has no usage readings, so the heading is the whole answer.
  EXPECT_EQ(rig.call(rig.helper, "account_usage"),
            "How much of each plan is used, as each app itself says (nothing is estimated):");
}

}  // namespace
}  // namespace morvik::ide
