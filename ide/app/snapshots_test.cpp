/*
 * Checks project and session look-ups while their stores are healthy and once they are unusable.
 * The project tests build a main state over a temporary folder and hand the store its content or
 * load error directly. An exception thrown in the middle of a change then makes a store or
 * registry unusable, after which look-ups must give an error or nothing.
 */
#include "ide/app/snapshots.hpp"

#include <gtest/gtest.h>

#include "ide/app/main_state.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

// The folder is declared before the main state, which is built from its path, so it is also
// destroyed after it.
struct SnapshotRig {
  testing::TempDir dir;
  MainState main{MainState::Basics{dir.path(), dir / "wt", "20250101-000000-1", nullptr}};
  SnapshotRig(ProjectsStore::Content content) {
    main.projects = std::make_shared<ProjectsStore>(dir / "projects.json", std::move(content));
  }
};

std::vector<std::string> names(const std::vector<Project>& projects) {
  std::vector<std::string> out;
  for (const auto& p : projects) out.push_back(p.name);
  return out;
}

TEST(Snapshots, WhichProjectsASessionSees) {
  SnapshotRig r(
      std::vector<Project>{{"Atlas", {{"/src/atlas", "atlas", {}, {}}}, {}, {}, {}},
                           {"Beta", {{"/src/beta", "beta", {}, {}}, {"/src/shared", "shared", {}, {}}}, {}, {}, {}},
                           {"Gamma", {{"/src/shared/", "shared", {}, {}}}, {}, Archived{1, ""}, {}}});
  auto session = [](SessionRole role, std::optional<OrchestratorLevel> level, std::optional<std::string> project,
                    std::string repo) {
    Session s;
    s.role = role;
    s.level = level;
    s.project = std::move(project);
    s.repo_path = std::move(repo);
    return s;
  };
  using V = std::vector<std::string>;
  struct Case {
    Session session;
    V want;
  };
  // In the first row "/src//shared/" has to match both "/src/shared" and "/src/shared/", so Beta
  // and the archived Gamma are seen, and the agent's own project name, Atlas, plays no part. For
  // the orchestrators below the main one the name decides instead: "Renamed" finds nothing
  // although "/src/atlas" lies in Atlas.
  const std::vector<Case> cases = {
      {session(SessionRole::agent, std::nullopt, "Atlas", "/src//shared/"), V{"Beta", "Gamma"}},
      {session(SessionRole::agent, std::nullopt, std::nullopt, ""), V{}},
      {session(SessionRole::orchestrator, OrchestratorLevel::main, std::nullopt, ""), V{"Atlas", "Beta", "Gamma"}},
      {session(SessionRole::orchestrator, OrchestratorLevel::project, "Beta", "/src/atlas"), V{"Beta"}},
      {session(SessionRole::orchestrator, OrchestratorLevel::repository, "Renamed", "/src/atlas"), V{}},
      {session(SessionRole::orchestrator, std::nullopt, "atlas", ""), V{}},
  };
  for (const auto& c : cases) EXPECT_EQ(names(projects_in_scope(r.main, c.session)), c.want);

  EXPECT_EQ(find_project(r.main, "Beta")->repositories.size(), 2u);
  EXPECT_EQ(find_project(r.main, "beta").error(), "There is no project called \"beta\".");
}

TEST(Snapshots, AnUnavailableListIsAnErrorForLookUpsAndNothingInScope) {
  SnapshotRig damaged(
      std::unexpected(std::string("/d/projects.json could not be read (x); it has been left untouched")));
  EXPECT_EQ(find_project(damaged.main, "A").error(),
            "/d/projects.json could not be read (x); it has been left untouched");
  // This session would see every project of a readable list, so an empty result can only come from
  // the list being unavailable.
  Session main_orchestrator;
  main_orchestrator.role = SessionRole::orchestrator;
  main_orchestrator.level = OrchestratorLevel::main;
  EXPECT_TRUE(projects_in_scope(damaged.main, main_orchestrator).empty());

  SnapshotRig poisoned(std::vector<Project>{{"A", {}, {}, {}, {}}});
  EXPECT_THROW((void)poisoned.main.projects->change([](std::vector<Project>&) -> std::expected<void, std::string> {
    throw std::runtime_error("mid-edit");
  }),
               std::runtime_error);
  EXPECT_EQ(find_project(poisoned.main, "A").error(), "the project list is unavailable");
  EXPECT_TRUE(projects_in_scope(poisoned.main, main_orchestrator).empty());
}

TEST(Snapshots, SessionCopiesAreEmptyOnceTheListIsPoisoned) {
  SessionRegistry registry;
  (**registry.lock()).push_back(Session{.id = "s1"});
  EXPECT_EQ(find_session(registry, "s1")->id, "s1");
  EXPECT_FALSE(find_session(registry, "S1"));
  try {
    // The guard is destroyed while the exception unwinds, which is what poisons the registry; the
    // lock taken for the push_back above ended normally and left it readable.
    auto guard = registry.lock();
    throw std::runtime_error("mid-change");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(sessions_snapshot(registry).empty());
  EXPECT_FALSE(find_session(registry, "s1"));
}

}  // namespace
}  // namespace morvik::ide
