// write_plan through the dispatcher: which project's plan a session may write, the arguments it
// refuses, and the files it writes whole into the session's own working folder.
#include <gtest/gtest.h>

#include "ide/mcp/tool_rig_test.hpp"

namespace morvik::ide {
namespace {

namespace sfs = std::filesystem;

// Shop keeps its plan in shop; lib belongs to Shop too, and is the plan repository of Docs.
struct PlanRig : ToolRig {
  // The base rig is built first, and lib_path is initialised before this body runs although it is
  // declared further down, so both can be used here.
  PlanRig() {
    context->projects = std::make_shared<ProjectsStore>(
        dir / "data" / "projects.json",
        std::vector<Project>{Project{.name = "Shop",
                                     .repositories = {{.path = shop_path.string(), .name = "shop"},
                                                      {.path = lib_path.string(), .name = "lib"}}},
                             Project{.name = "Docs", .repositories = {{.path = lib_path.string(), .name = "lib"}}}});
  }
  // The two paths do different work: repo_path decides whether the session may write a plan, and
  // cwd is where the files go.
  Session in(const sfs::path& repository, const sfs::path& worktree) const {
    return Session{.id = "w1",
                   .role = SessionRole::agent,
                   .repo_path = repository.string(),
                   .label = "Helper",
                   .cwd = worktree.string()};
  }
  // The whole answer is rebuilt here, so a test that compares with it checks both the relative
  // path and the folder named.
  std::string written(const sfs::path& worktree, std::string_view rel) const {
    return "Written: " + std::string(rel) + " in " + worktree.string() +
           ". The person reads it in Design › Plan; it lands with your work.";
  }
  sfs::path lib_path = dir / "lib";
  sfs::path worktree = dir / "wt" / "w1";
};

TEST(WritePlan, WritesThePartWholeIntoTheWorkingFolderOfThePlanRepositorysAgent) {
  PlanRig rig;
  const Session agent = rig.in(rig.shop_path, rig.worktree);
  // The old text is longer than the new one, so any tail left by a write that did not replace the
  // file would show in the read below.
  testing::write_file(rig.worktree / "design" / "plan" / "features.md", "# Old\nlonger than the new text\n");
  // The spaces around the part are dropped before it is matched, so " features " still reaches
  // features.md.
  EXPECT_EQ(rig.call(agent, "write_plan", R"({"part":" features ","text":"# Features\n"})"),
            rig.written(rig.worktree, "design/plan/features.md"));
  EXPECT_EQ(testing::read_file(rig.worktree / "design" / "plan" / "features.md"), "# Features\n");
  // Empty text is a valid whole file: it is written as such and not refused as missing.
  EXPECT_EQ(rig.call(agent, "write_plan", R"({"part":"brief","text":""})"),
            rig.written(rig.worktree, "design/plan/brief.md"));
  EXPECT_EQ(testing::read_file(rig.worktree / "design" / "plan" / "brief.md"), "");
  // An entry's name is turned into a file name, here "About Us" into about-us.md.
  EXPECT_EQ(rig.call(agent, "write_plan", R"({"part":"pages","name":"About Us","text":"# About\n"})"),
            rig.written(rig.worktree, "design/plan/pages/about-us.md"));
  EXPECT_EQ(testing::read_file(rig.worktree / "design" / "plan" / "pages" / "about-us.md"), "# About\n");
  // The repository's own folder stays untouched, since the writes go to the session's working
  // folder.
  EXPECT_FALSE(sfs::exists(rig.shop_path / "design"));

  // lib is in Shop and in Docs; it holds Docs' plan, the second project of its scope.
  const sfs::path lib_worktree = rig.dir / "wt" / "w2";
  // plan_place meets Shop first, but Shop's plan is in shop, so Shop is kept only as the fallback;
  // Docs' plan repository is lib, which matches the session and wins.
  EXPECT_EQ(rig.call(rig.in(rig.lib_path, lib_worktree), "write_plan", R"({"part":"tasks","text":"- [ ] a\n"})"),
            rig.written(lib_worktree, "design/plan/tasks.md"));
}

TEST(WritePlan, RefusesOutsideThePlanRepositoryAndWhatItCannotWrite) {
  PlanRig rig;
  const Session agent = rig.in(rig.shop_path, rig.worktree);
  struct Case {
    Session caller;
    std::string_view args;
    std::string refusal;
  };
  // The blog repository is in neither project, so plan_place finds nothing and the call is refused
  // before its arguments matter.
  const Session blog_agent = rig.in(rig.blog_path, rig.worktree);
  // The cases follow the order of checks in write_plan: place, part, text, then name for a
  // collection. A blank name counts as missing, and the number 7 is refused as text. "budget" is
  // no collection, so it goes to write_plan_document, whose refusal comes back.
  for (const Case& c : std::initializer_list<Case>{
           {blog_agent, R"({"part":"brief","text":"x"})",
            "This session is not part of any project, so there is no plan to write."},
           {agent, R"({"text":"x"})", "`part` is required."},
           {agent, R"({"part":"brief","text":7})", "`text` is required: the whole file, as it should read."},
           {agent, R"({"part":"mock","text":"<p>"})", "`name` is required."},
           {agent, R"({"part":"mock","name":" ","text":"<p>"})", "`name` is required."},
           {agent, R"({"part":"budget","text":"x"})", "The plan has no document called budget."},
       })
    EXPECT_EQ(rig.call(c.caller, "write_plan", c.args), "refused: " + c.refusal) << c.args;
  // The folder has not been created until now, so its absence proves that no refused call left
  // anything behind.
  EXPECT_FALSE(sfs::exists(rig.worktree));

  // An agent of Shop working in lib does not write Shop's plan.
  const Session lib_only = rig.in(rig.lib_path, rig.worktree);
  // Without Docs, lib is no longer any project's plan repository, so plan_place falls back to Shop
  // and the refusal can name where Shop's plan lives.
  rig.context->projects = std::make_shared<ProjectsStore>(
      rig.dir / "data" / "projects2.json",
      std::vector<Project>{Project{.name = "Shop",
                                   .repositories = {{.path = rig.shop_path.string(), .name = "shop"},
                                                    {.path = rig.lib_path.string(), .name = "lib"}}}});
  EXPECT_EQ(rig.call(lib_only, "write_plan", R"({"part":"brief","text":"x"})"),
            "refused: Shop's plan lives in " + rig.shop_path.string() + ", and you work in " + rig.lib_path.string() +
                ". Only an agent working in shop writes the plan; tell the person what to write, or ask the "
                "orchestrator.");
  EXPECT_FALSE(sfs::exists(rig.worktree));
}

}  // namespace
}  // namespace morvik::ide
