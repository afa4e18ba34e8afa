/*
 * Checks what starting an orchestrator answers, refuses and leaves on disk. The tests call the
 * start functions with a rig's context, then compare the returned session or error text with the
 * rig's session registry, its list of agent runs and the files under its data folder. One rig
 * lasts a whole test, so the steps of the last test depend on their order: later requests meet the
 * sessions that earlier ones started.
 */
#include "ide/sessions/orchestrator_start.hpp"

#include <gtest/gtest.h>

#include "ide/projects/projects_store.hpp"
#include "ide/sessions/session_test_support.hpp"

namespace morvik::ide {
namespace {

namespace sfs = std::filesystem;
using test::ScopedEnv;
using test::SessionRig;

struct SeatRig : SessionRig {
  SeatRig() {
    // Shop can start and owns web, Bare is refused for having no repositories, and Other owns api
    // so that a stored repository can be requested through the wrong project.
    context->projects = std::make_shared<ProjectsStore>(
        dir / "data" / "projects.json",
        std::vector<Project>{
            Project{.name = "Shop", .repositories = {Repository{.path = (dir / "web").string(), .name = "web"}}},
            Project{.name = "Bare"},
            Project{.name = "Other", .repositories = {Repository{.path = (dir / "api").string(), .name = "api"}}}});
    // Keeps a started agent alive for 30 seconds, so its seat is still taken when a test asks for
    // it again.
    agents.set_scenario("", "sleep 30\n");
  }
  // Initialised after the base, which supplies `dir`, and before the constructor's body runs.
  ScopedEnv home{"HOME", (dir / "home").string()};
};

TEST(OrchestratorStart, RefusalsComeBeforeAnythingStarts) {
  SeatRig rig;
  struct Case {
    std::string project;
    AgentKind agent;
    std::optional<std::string> repository;
    std::string refusal;
  };
  const std::string api = (rig.dir / "api").string();
  // Project names match by exact case, so "shop" does not find "Shop". The Gemini row names a
  // startable project, which leaves the agent as the only ground for refusal.
  for (const Case& c : std::vector<Case>{
           {"shop", AgentKind::claude, std::nullopt, "There is no project called \"shop\"."},
           {"Bare", AgentKind::claude, std::nullopt,
            "\"Bare\" has no repositories yet; add one before starting its orchestrator."},
           {"Shop", AgentKind::claude, api, api + " is not part of \"Shop\"."},
           {"Shop", AgentKind::gemini, std::nullopt,
            "A project's or a repository's orchestrator runs on Claude Code or Codex, which can be started without "
            "any way to write; Gemini CLI cannot yet."},
       }) {
    auto answer =
        orchestrator_start(*rig.context, c.project, c.agent, 80, 24, std::nullopt, c.repository, std::nullopt);
    // An unexpected start puts its session id into the comparison, so the case fails and shows
    // that id.
    EXPECT_EQ(answer ? answer->id : answer.error(), c.refusal) << c.project;
  }
  // The Gemini CLI refusal comes after the project's folder and brief were written.
  EXPECT_TRUE(sfs::exists(rig.dir / "data" / "projects"));
  EXPECT_TRUE(sessions_snapshot(rig.registry()).empty());

  // No session runs yet, so this refusal rests on the agent kind and not on a taken seat.
  auto fresh = start_orchestrator_session(*rig.context, OrchestratorSeat{}, rig.dir / "data" / "main", AgentKind::codex,
                                          80, 24, std::nullopt, {}, NoToolsRecord{});
  EXPECT_EQ(fresh.error(), "A fresh start with a handover is given to Claude Code only; Codex continues its own.");
  EXPECT_TRUE(rig.agents.runs().empty());
}

TEST(OrchestratorStart, TheMainSeatNeedsAProjectAndWritesNoFolderWithout) {
  SessionRig rig;
  rig.context->projects = std::make_shared<ProjectsStore>(rig.dir / "data" / "projects.json", std::vector<Project>{});
  auto answer = main_orchestrator_start(*rig.context, AgentKind::claude, 80, 24, std::nullopt, std::nullopt);
  EXPECT_EQ(answer.error(), "Make a project first; the main orchestrator goes between your projects.");
  // Unlike the Gemini CLI refusal above, this one comes before the seat's folder is made.
  EXPECT_FALSE(sfs::exists(rig.dir / "data" / "main"));
}

TEST(OrchestratorStart, ASeatHoldsOneRunningOrchestratorAndEachTierIsLabelledAndPlaced) {
  SeatRig rig;
  auto project =
      orchestrator_start(*rig.context, "Shop", AgentKind::claude, 80, 24, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(project) << project.error();
  EXPECT_EQ(project->label, "Orchestrator \u00b7 Shop");
  EXPECT_EQ(project->level, OrchestratorLevel::project);
  EXPECT_EQ(project->project, "Shop");
  EXPECT_EQ(project->repo_name, "Shop");
  EXPECT_FALSE(project->worktree);
  EXPECT_TRUE(sfs::exists(sfs::path(project->cwd) / "CLAUDE.md"));
  // The wait must come first: back() needs at least one recorded run.
  ASSERT_TRUE(rig.agents.wait_for_run("claude"));
  EXPECT_EQ(rig.agents.runs().back().cwd, sfs::path(project->cwd));

  // Asked again, the seat answers its running orchestrator and starts nothing.
  auto again =
      orchestrator_start(*rig.context, "Shop", AgentKind::codex, 80, 24, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(again);
  // The request named Codex, yet the Claude Code session comes back: a taken seat outweighs the
  // agent asked for.
  EXPECT_EQ(again->id, project->id);

  const std::string web = (rig.dir / "web").string();
  auto repository = orchestrator_start(*rig.context, "Shop", AgentKind::codex, 80, 24, std::nullopt, web, std::nullopt);
  ASSERT_TRUE(repository) << repository.error();
  EXPECT_EQ(repository->label, "Orchestrator \u00b7 Shop \u203a web");
  EXPECT_EQ(repository->repo_path, web);
  EXPECT_EQ(repository->level, OrchestratorLevel::repository);
  EXPECT_TRUE(sfs::path(repository->cwd).string().starts_with(project->cwd + "/repositories/"));

  // The main seat accepts Gemini CLI, which project and repository seats refuse.
  auto main_seat = main_orchestrator_start(*rig.context, AgentKind::gemini, 80, 24, std::nullopt, std::nullopt);
  ASSERT_TRUE(main_seat) << main_seat.error();
  EXPECT_EQ(main_seat->label, "Main orchestrator");
  EXPECT_EQ(main_seat->repo_name, "all projects");
  EXPECT_EQ(main_seat->cwd, (rig.dir / "data" / "main").string());
  EXPECT_FALSE(main_seat->project);

  // Claude Code may start fresh with a handover, so here the running session is what refuses it.
  auto fresh = start_orchestrator_session(*rig.context, OrchestratorSeat{OrchestratorLevel::project, "Shop", {}, {}},
                                          project->cwd, AgentKind::claude, 80, 24, std::nullopt, {}, NoToolsRecord{});
  EXPECT_EQ(fresh.error(), "Orchestrator \u00b7 Shop is running, as session " + project->id +
                               ", so it was not started fresh: a new conversation would cut off what it is "
                               "coordinating. Ask it to finish and stop, then start it fresh.");
  // Project, repository and main seat make three; the repeated request and the refused fresh start
  // added none.
  EXPECT_EQ(sessions_snapshot(rig.registry()).size(), 3u);
}

}  // namespace
}  // namespace morvik::ide
