/*
 * Writes real briefs into a temporary data folder and checks what lands on disk. Each of the first
 * three tests builds its own BriefRig, so no folder written by one test is seen by another. The
 * rig loads a small project list, the tests call the writers through its context, and brief()
 * reads a folder back in a form that can be compared with the stored goldens. The last test needs
 * no rig, since the guidance texts are pure.
 */
#include "ide/sessions/orchestrator_brief.hpp"

#include <gtest/gtest.h>

#include <initializer_list>

#include "ide/projects/projects_store.hpp"
#include "ide/sessions/orchestrator_guidance.hpp"
#include "ide/sessions/sessions_context.hpp"
#include "ide/sessions/sessions_context_make.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace sfs = std::filesystem;
using testing::read_file;

// Shop holds a git repository and a plain folder; Lab holds nothing.
struct BriefRig {
  testing::TempDir dir;
  sfs::path data = dir / "data";
  std::shared_ptr<SessionsContext> sessions_context;

  // The order matters: git is isolated before the repository is made, and projects.json is on disk
  // before ProjectsStore::load reads it. The context is made first and given its project list
  // afterwards, because the writers read the list from there.
  BriefRig() {
    testing::isolate_git();
    testing::make_repository(dir / "shop");
    sfs::create_directories(dir / "notes");
    // Lab has no "repositories" key at all, so it also covers loading a project whose list is left
    // out.
    testing::write_file(data / "projects.json", R"({"projects": [{"name": "Shop", "repositories": [{"path": ")" +
                                                    (dir / "shop").string() + R"(", "name": "shop"}, {"path": ")" +
                                                    (dir / "notes").string() +
                                                    R"(", "name": "Team notes"}]}, {"name": "Lab"}]})");
    sessions_context = make_sessions_context(data, dir / "worktrees", "20250101-000000-1", nullptr);
    sessions_context->projects = ProjectsStore::load(data);
  }
  // A written brief with the temporary folder as {dir}.
  std::string brief(const sfs::path& folder) {
    std::string text = read_file(folder / "CLAUDE.md");
    // The two files are compared before the paths are replaced, so they must agree byte for byte.
    EXPECT_EQ(read_file(folder / "AGENTS.md"), text);
    const std::string base = dir.path().string();
    // The search resumes where "{dir}" was put. That text does not contain the absolute folder
    // path, so the loop moves on and ends.
    for (std::size_t at = text.find(base); at != std::string::npos; at = text.find(base, at))
      text.replace(at, base.size(), "{dir}");
    return text;
  }
};

// Goldens are read from the source tree, so a change to a brief's wording needs the matching file
// in testdata/briefs changed with it.
std::string golden(std::string_view name) {
  return read_file(testing::source_dir() / "ide" / "sessions" / "testdata" / "briefs" / name);
}

TEST(OrchestratorBrief, TheThreeBriefsMatchTheirGoldens) {
  BriefRig rig;
  const auto project = orchestrator_brief(*rig.sessions_context, OrchestratorLevel::project, "Shop", std::nullopt);
  ASSERT_TRUE(project) << project.error();
  // The folder name is the lower-case form of the project's name: "Shop" is kept in
  // "projects/shop".
  const sfs::path shop = rig.data / "projects" / "shop";
  EXPECT_EQ(project->path, (shop / "CLAUDE.md").string());
  EXPECT_EQ(project->text, read_file(shop / "CLAUDE.md"));
  EXPECT_EQ(rig.brief(shop), golden("project.md"));

  // The two trailing slashes are deliberate: the repository is found by its path's comparison key,
  // not by the exact spelling in projects.json.
  const auto repository = orchestrator_brief(*rig.sessions_context, OrchestratorLevel::repository, "Shop",
                                             (rig.dir / "shop").string() + "//");
  ASSERT_TRUE(repository) << repository.error();
  EXPECT_EQ(repository->path, (shop / "repositories" / "shop" / "CLAUDE.md").string());
  EXPECT_EQ(rig.brief(shop / "repositories" / "shop"), golden("repository.md"));

  ASSERT_TRUE(orchestrator_brief(*rig.sessions_context, OrchestratorLevel::main, std::nullopt, std::nullopt));
  EXPECT_EQ(rig.brief(rig.data / "main"), golden("main.md"));
}

TEST(OrchestratorBrief, AProjectsBriefRefreshesTheFoldersThatExistAndNoOthers) {
  BriefRig rig;
  ASSERT_TRUE(write_repository_orchestrator_folder(*rig.sessions_context, "Shop", (rig.dir / "shop").string()));
  ASSERT_TRUE(write_main_orchestrator_folder(*rig.sessions_context));
  const sfs::path repository = rig.data / "projects" / "shop" / "repositories" / "shop";
  // Only `CLAUDE.md` is spoilt in each folder, after both were written once, so a text other than
  // "old" proves that the project's writer came back to them.
  testing::write_file(repository / "CLAUDE.md", "old");
  testing::write_file(rig.data / "main" / "CLAUDE.md", "old");
  ASSERT_TRUE(write_project_orchestrator_folder(*rig.sessions_context, "Shop"));
  EXPECT_NE(read_file(repository / "CLAUDE.md"), "old");
  EXPECT_NE(read_file(rig.data / "main" / "CLAUDE.md"), "old");
  // "Team notes" would be kept in "team-notes".
  EXPECT_FALSE(sfs::exists(rig.data / "projects" / "shop" / "repositories" / "team-notes"))
      << "a repository whose orchestrator never ran gets no folder";

  // A project without repositories; a repository alone in its project.
  EXPECT_NE(project_brief_text(Project{"Lab", {}, {}, {}, {}}).find("## Repositories in this project\n\n\n## How"),
            std::string::npos);
  // The list under the project's name leaves out the repository the brief is for, so a sole
  // repository reads "- none yet".
  const Repository only{"/src/one", "one", {}, {}};
  EXPECT_NE(repository_brief_text(Project{"Solo", {only}, {}, {}, {}}, only).find("in Solo\n\n- none yet\n\n## How"),
            std::string::npos);
}

TEST(OrchestratorBrief, WhatCannotBeWrittenIsRefusedInPlainWords) {
  BriefRig rig;
  struct Row {
    OrchestratorLevel level;
    std::optional<std::string> project;
    std::optional<std::string> repository;
    std::string_view error;
  };
  // The third row shows that project names are matched exactly: "shop" is refused although Shop's
  // folder has that very name.
  for (const Row& row : std::initializer_list<Row>{
           {OrchestratorLevel::project, std::nullopt, std::nullopt, "Name the project."},
           {OrchestratorLevel::repository, std::nullopt, "/src/x", "Name the project."},
           {OrchestratorLevel::project, "shop", std::nullopt, "The orchestrator's folder could not be written."},
           {OrchestratorLevel::repository, "Shop", "/nowhere", "The orchestrator's folder could not be written."},
       }) {
    const auto refused = orchestrator_brief(*rig.sessions_context, row.level, row.project, row.repository);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), row.error);
  }
  // A repository orchestrator named without its repository gets the project's brief.
  const auto project = orchestrator_brief(*rig.sessions_context, OrchestratorLevel::repository, "Lab", std::nullopt);
  ASSERT_TRUE(project);
  EXPECT_EQ(project->path, (rig.data / "projects" / "lab" / "CLAUDE.md").string());
  // A folder that cannot be made.
  testing::write_file(rig.data / "main", "a file");
  // A regular file now stands at the main folder's path, so the directory cannot be made there.
  EXPECT_FALSE(orchestrator_brief(*rig.sessions_context, OrchestratorLevel::main, std::nullopt, std::nullopt));
}

TEST(OrchestratorGuidance, ThreeRoundsAndTheSectionsInTheirBriefs) {
  const std::string guidance = conduct_guidance_text();
  EXPECT_EQ(guidance.find("{rounds}"), std::string::npos);
  EXPECT_NE(guidance.find("After three rounds"), std::string::npos);
  EXPECT_NE(guidance.find("refuses a fourth message"), std::string::npos);
  EXPECT_TRUE(guidance.ends_with("never move those words elsewhere silently.\n"));
  // The first view points into the local `guidance`, which outlives the loop; a view of a fresh
  // conduct_guidance_text() result would dangle.
  for (const std::string_view section : {std::string_view(guidance), how_you_work_text(), design_connectors_text()}) {
    EXPECT_TRUE(section.starts_with("## ")) << section.substr(0, 40);
    // This catches a raw string that gained a blank line at its end or lost its last full stop.
    EXPECT_TRUE(section.ends_with(".\n") && !section.ends_with("\n\n")) << section.substr(0, 40);
  }
}

}  // namespace
}  // namespace morvik::ide
