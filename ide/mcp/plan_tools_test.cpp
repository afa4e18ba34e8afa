// read_plan through the dispatcher: every document and collection in its place with its state, the
// references, and each task with who builds it.
#include <gtest/gtest.h>

#include "ide/mcp/tool_rig_test.hpp"
#include "ide/plan/plan_tasks.hpp"

namespace morvik::ide {
namespace {

// One plan holds documents that are written, empty and absent, and tasks in each state that
// task_state can tell, so a single answer is enough to check all the wordings.
TEST(ReadPlan, GivesTheWholePlanWithTheStateOfEveryDocumentAndTask) {
  ToolRig rig;
  const std::string home = rig.shop_path.string();
  const auto plan = rig.shop_path / "design" / "plan";
  testing::write_file(plan / "brief.md", "A shop for bikes.");
  // An empty file must read differently from one that was never made, as with everything under
  // flows here.
  testing::write_file(plan / "features.md", "");
  // The first link's label equals its target and the second's does not, and only the second has a
  // note, so both forms of a reference line are covered.
  testing::write_file(
      plan / "references.md",
      "- [https://bikes.example](https://bikes.example)\n- [Rides](https://rides.example) — the colours\n");
  // Logo and Returns get no link below, so the tick alone makes one "done" and the lack of one
  // leaves the other "open".
  testing::write_file(plan / "tasks.md",
                      "- [ ] Cart page (shop)\n- [x] Logo\n- [ ] Checkout\n- [ ] Search\n- [ ] Returns\n");
  testing::write_file(plan / "mock" / "cart.html", "<h1>Cart</h1>");
  testing::write_file(plan / "mock" / "blank.html", "");
  // The trailing spaces and blank lines are there to be trimmed from the answer.
  testing::write_file(plan / "pages" / "home.md", "# Home\nThe front page.  \n\n");
  // These links supply what tasks.md cannot say: h1 is expected to count as running, "gone" as
  // stopped, and the third has a sending time but no session.
  ASSERT_TRUE(write_plan_tasks(
      rig.context->data_folder,
      {Link{.project = "Shop",
            .home = home,
            .line = 1,
            .text = "Cart page",
            .session = "h1",
            .label = "Helper \u00b7 shop"},
       Link{.project = "Shop", .home = home, .line = 3, .text = "Checkout", .session = "gone", .label = "Old helper"},
       Link{.project = "Shop", .home = home, .line = 4, .text = "Search", .sent_at = 100}}));
  const std::string text = rig.call(rig.helper, "read_plan");
  const auto has = [&](std::string_view part) { return text.find(part) != std::string::npos; };
  // Matching from the first character through the brief's heading also fixes the brief as the
  // first section.
  EXPECT_TRUE(text.starts_with("Shop's plan, in " + home +
                               "/design/plan/ — plain files the person reads and edits in Design › Plan.\n\n## brief "
                               "(design/plan/brief.md) — "))
      << text;
  EXPECT_TRUE(has("\nA shop for bikes.\n")) << text;
  EXPECT_TRUE(has("\n## features (design/plan/features.md) — ")) << text;
  EXPECT_TRUE(has("\nnot written yet (the file is empty)\n")) << text;
  // The cart was written before the blank mock, yet blank is expected first: the listing does not
  // follow the order of writing.
  EXPECT_TRUE(has("- blank (design/plan/mock/blank.html) — empty\n- cart (design/plan/mock/cart.html)\n")) << text;
  EXPECT_TRUE(has("### home (design/plan/pages/home.md)\n# Home\nThe front page.\n")) << text;
  EXPECT_TRUE(has("\n## flows (design/plan/flows/) — ")) << text;
  EXPECT_TRUE(has("\nnot written yet (no file)\n")) << text;
  EXPECT_TRUE(
      has("\n## references (design/plan/references.md)\n- https://bikes.example\n- Rides "
          "<https://rides.example> — the colours\n"))
      << text;
  // Matching to the very end shows that the tasks come last, with nothing after them.
  EXPECT_TRUE(
      text.ends_with("\n## tasks (design/plan/tasks.md) — give build_task the line\n"
                     "- line 1: [ ] Cart page (shop) — being built by Helper \u00b7 shop (running)\n"
                     "- line 2: [x] Logo — done\n"
                     "- line 3: [ ] Checkout — being built by Old helper (stopped; not landed yet)\n"
                     "- line 4: [ ] Search — sent to the orchestrator by the person; no helper yet\n"
                     "- line 5: [ ] Returns — open\n"))
      << text;
}

TEST(ReadPlan, AnEmptyPlanSaysSoAndAProjectWithoutRepositoriesHasNone) {
  ToolRig rig;
  const std::string text = rig.call(rig.lead, "read_plan");
  EXPECT_TRUE(
      text.ends_with("\n## references (design/plan/references.md)\nnone yet\n\n## tasks "
                     "(design/plan/tasks.md) — give build_task the line\nnone yet\n"))
      << text;
  (void)rig.context->projects->change([](std::vector<Project>& projects) -> std::expected<void, std::string> {
    // With no repositories left, plan_home_repository finds no home, and the call is refused
    // before any plan is read.
    projects[0].repositories.clear();
    return {};
  });
  EXPECT_EQ(rig.call(rig.lead, "read_plan"), "refused: Shop has no repository yet, so it has no plan.");
}

}  // namespace
}  // namespace morvik::ide
