// Starting an agent through the command tool, as the interface would, when its program cannot run.

#include <gtest/gtest.h>

#include <filesystem>

#include "testsupport/testsupport.hpp"

namespace morvik {
namespace {

namespace fs = std::filesystem;

TEST(SessionStartTool, AProgramThatCannotRunIsRefusedAndLeavesNoSessionBehind) {
  testing::TempDir dir;
  testing::make_repository(dir / "shop");
  // Found on PATH as an executable file, but not a program the system can start.
  testing::write_file(dir / "bin" / "claude", "not a program\n");
  fs::permissions(dir / "bin" / "claude", fs::perms::owner_all);

  const std::string tool = (testing::build_dir() / "tests" / "morvik-ide-cmd").string();
  const std::string args =
      R"({"request":{"repoPath":")" + (dir / "shop").string() +
      R"(","agent":"claude","isolation":"checkout","cols":80,"rows":24},"onEvent":"__CHANNEL__:1"})";
  const auto result = testing::sh("PATH=" + (dir / "bin").string() + ":/usr/bin:/bin HOME=" + (dir / "home").string() +
                                  " MORVIK_IDE_WORKTREES=" + (dir / "wt").string() + " " + tool + " --data " +
                                  (dir / "data").string() + " --events session_start '" + args + "'");
  EXPECT_EQ(result.status, 1) << result.output;
  EXPECT_EQ(result.output,
            "could not start " + (dir / "bin" / "claude").string() + ": Exec format error (os error 8)\n");

  const fs::path events = dir / "data" / "events.jsonl";
  EXPECT_TRUE(!fs::exists(events) || testing::read_file(events).empty()) << testing::read_file(events);
}

}  // namespace
}  // namespace morvik
