// The command tool drives the command surface the way the interface does, on a data folder.

#include <gtest/gtest.h>

#include "testsupport/testsupport.hpp"

namespace morvik {
namespace {

// Every step runs the tool as a new process, so the project made first reaches the later steps
// only through the `--data` folder; their order matters.
TEST(IdeCommandTool, RunsOneCommandAfterStartUpAndAnswersOrRefuses) {
  testing::TempDir dir;
  const std::string prefix = "HOME=" + (dir / "home").string() + " MORVIK_IDE_WORKTREES=" + (dir / "wt").string() +
                             " " + testing::ide_cmd_program() + " --data " + (dir / "data").string() + " ";
  auto created = testing::sh(prefix + "project_create '{\"name\":\"Atlas\"}' 2>/dev/null");
  EXPECT_EQ(created.status, 0) << created.output;
  EXPECT_NE(created.output.find("\"projects\":[{\"name\":\"Atlas\""), std::string::npos) << created.output;

  // The name is already taken by the first run, so the same command now exits 1 and names the
  // project.
  auto twice = testing::sh(prefix + "project_create '{\"name\":\"Atlas\"}'");
  EXPECT_EQ(twice.status, 1);
  EXPECT_NE(twice.output.find("Atlas"), std::string::npos) << twice.output;

  auto viewer = testing::sh(prefix + "--window viewer-1 projects_list");
  EXPECT_EQ(viewer.status, 1);
  EXPECT_EQ(viewer.output, "A viewer window only shows its own file.\n");

  // The order of redirections matters: stderr is joined to the captured output before stdout is
  // discarded, so only the event lines are searched. Swapped, both would be lost.
  auto events = testing::sh(prefix + "--events project_remove '{\"name\":\"Atlas\"}' 2>&1 >/dev/null");
  EXPECT_EQ(events.status, 0);
  EXPECT_NE(events.output.find("projects-changed null"), std::string::npos) << events.output;
}

}  // namespace
}  // namespace morvik
