// check_record: the engine's check of a real repository's record, a brain that is only a link, and
// the wording of every outcome.
#include "ide/mcp/record_check_tool.hpp"

#include <gtest/gtest.h>

#include "ide/mcp/tool_rig_test.hpp"

namespace morvik::ide {
namespace {

TEST(CheckRecord, ChecksTheCallersOwnRepositoryOrTheOneNamed) {
  ToolRig rig;
  const std::string shop = rig.shop_path.string();
  EXPECT_EQ(rig.call(rig.helper, "check_record"),
            "refused: " + shop + " has no Morvik brain, so it has no record to check.");
  EXPECT_EQ(rig.call(rig.lead, "check_record"), "refused: `repository` is required.");
  // A helper in a worktree of its own, and a terminal, check their repository, not the folder they work in.
  Session in_worktree = rig.helper;
  in_worktree.cwd = (rig.dir / "wt" / "h1").string();
  in_worktree.worktree = true;
  Session terminal = in_worktree;
  terminal.role = SessionRole::terminal;
  for (const Session& s : {in_worktree, terminal})
    EXPECT_EQ(rig.call(s, "check_record"), "refused: " + shop + " has no Morvik brain, so it has no record to check.");
  // A brain that is a link to a folder elsewhere is none of the repository's own.
  std::filesystem::create_directories(rig.dir / "elsewhere" / ".ai");
  std::filesystem::create_directory_symlink(rig.dir / "elsewhere" / ".ai", rig.shop_path / ".ai");
  EXPECT_EQ(rig.call(rig.lead, "check_record", R"({"repository":"shop"})"),
            "refused: " + shop + " has no Morvik brain, so it has no record to check.");

  std::filesystem::remove(rig.shop_path / ".ai");
  std::filesystem::create_directories(rig.shop_path / ".ai");
  const std::string answer = rig.call(rig.lead, "check_record", R"({"repository":"shop"})");
  EXPECT_TRUE(answer.starts_with(shop + ": the record's checks ") ||
              answer.starts_with("refused: the checks could not run: "))
      << answer;
  EXPECT_EQ(answer.find("run with the IDE's own copy of the kit in the IDE's morvik"), std::string::npos) << answer;
}

TEST(CheckRecord, TheAnswerSaysWhetherTheChecksPassAndListsTheFindings) {
  struct Case {
    RecordCheck check;
    std::string text;
  };
  for (const Case& c : std::vector<Case>{
           {{.outcome = "note", .engine_place = "/opt/kit", .passes = true},
            "web: the record's checks pass (note), run with the IDE's own copy of the kit in /opt/kit."},
           {{.outcome = "unchecked", .engine_place = "/opt/kit"},
            "web: the record's checks do not pass (unchecked), run with the IDE's own copy of the kit in /opt/kit."},
           {{.outcome = "blocking",
           .blocking = {"D-3 has no why"},
           .attention = {"D-4 is old", "D-5 is vague"},
           .engine_place = "/opt/kit"},
            "web: the record's checks do not pass (blocking), run with the IDE's own copy of the kit in /opt/kit.\n"
            "- blocking: D-3 has no why\n- attention: D-4 is old\n- attention: D-5 is vague"},
       })
    EXPECT_EQ(record_check_text("web", c.check), c.text);
}

}  // namespace
}  // namespace morvik::ide
