// The small pieces the agents' built-in tools share.

#include "ide/inbox/tool_shared.hpp"

#include <gtest/gtest.h>

#include "ide/projects/projects_store.hpp"
#include "ide/projects/set_aside.hpp"
#include "ide/sessions/session_test_support.hpp"

namespace morvik::ide {
namespace {

TEST(ToolShared, RepositoriesAreFoundByNameOrPlaceAndAMissOnesWhatThereIs) {
  // Two names differ only in case, so the lookups below show that list order decides between them.
  const Project project{.name = "P",
                        .repositories = {{.path = "/work/shop", .name = "Shop"},
                                         {.path = "/work/other", .name = "shop"},
                                         {.path = "/work/api", .name = "api"}}};
  EXPECT_EQ(find_repository_by_name_or_path(project.repositories, " shop ")->path, "/work/shop");
  // The slash at the end does not matter when places are compared.
  EXPECT_EQ(find_repository_by_name_or_path(project.repositories, "/work/api/")->name, "api");
  // Only the name comparison lowers case: "/work/API" is neither a name in the list nor, here, the
  // same place as "/work/api".
  EXPECT_FALSE(find_repository_by_name_or_path(project.repositories, "/work/API"));
  // The sentence quotes the text as it was given, leading space included, although the lookup
  // itself trims it.
  EXPECT_EQ(find_repository_in_project(project, " web").error(),
            "There is no repository called \" web\" in \"P\". It has: Shop, shop, api.");
  EXPECT_EQ(find_repository_in_project(Project{.name = "P"}, "x").error(),
            "There is no repository called \"x\" in \"P\". It has: .");
}

TEST(ToolShared, AgentWordsPhrasesAndLines) {
  EXPECT_EQ(agent_vendor_arg("codex"), AgentKind::codex);
  EXPECT_EQ(agent_vendor_arg(std::nullopt), AgentKind::claude);
  // Agent words are matched with their case, unlike repository names, and the refusal repeats the
  // word as given.
  EXPECT_EQ(agent_vendor_arg("Codex").error(), "There is no agent called Codex.");

  EXPECT_EQ(join_optional_parts("opus", "high"), ", on opus at high effort");
  EXPECT_EQ(join_optional_parts(std::nullopt, "low"), ", at low effort");
  EXPECT_EQ(join_optional_parts(std::nullopt, std::nullopt), "");

  std::vector<std::string> lines;
  // Each sentence is a copy that can be changed, because the function empties the buffer it is
  // given. "Two words." is short but comes first, so it opens a line; "It builds." and "Done."
  // join it; the blank one adds nothing; the last has three words and stands alone.
  for (std::string sentence : {"Two words.", "It builds.", " Done. ", "  ", "Three words here."})
    push_or_join_short_line(lines, sentence);
  EXPECT_EQ(lines, (std::vector<std::string>{"Two words. It builds. Done.", "Three words here."}));

  // Without a project name, the fallback words fill both the quoted argument and the sentence
  // about the orchestrator.
  EXPECT_EQ(goal_delivery_note(std::nullopt, std::nullopt),
            "file_goal(project: \"the project\", title: \"<the work>\", done_when: \"<what done looks like>\") — the "
            "project's orchestrator is not running: the IDE starts it, or keeps the goal until it runs");
  EXPECT_TRUE(goal_delivery_note("Atlas", "s-3").ends_with("— Atlas's orchestrator is running, as s-3"));
}

TEST(ToolShared, TheSetAsideNoticeNamesTheProjectOfThePathWithinTheCallersScope) {
  test::SessionRig desk;
  SessionsContext& main = *desk.context;
  // Two projects whose names differ only in case, each with its own repository, so that a loose
  // name comparison would show up below. The file has to exist before the store is loaded from
  // this folder.
  testing::write_file(desk.dir / "data" / "projects.json",
                      R"({"projects":[{"name":"Atlas","repositories":[{"path":"/work/shop","name":"shop"}]},)"
                      R"({"name":"atlas","repositories":[{"path":"/work/web","name":"web"}]}]})");
  main.projects = ProjectsStore::load(desk.dir / "data");
  Session main_seat{.id = "s-1", .label = "Main"};
  main_seat.role = SessionRole::orchestrator;
  main_seat.level = OrchestratorLevel::main;

  // Nothing is set aside yet, so there is no notice even though the path is a known repository in
  // the caller's scope.
  EXPECT_FALSE(set_aside_notice_for_path(main.set_aside.get(), main.projects.get(), main_seat, "/work/shop"));
  record_plain_project(*main.set_aside, "Atlas", {}, {"/work/shop"});
  // The path ends in a slash that the stored one lacks, and still counts as the same place.
  EXPECT_EQ(set_aside_notice_for_path(main.set_aside.get(), main.projects.get(), main_seat, "/work/shop/"),
            "The person has set the orchestrator aside in Atlas to work in a plain IDE, so nothing new starts there. "
            "Finish the step you are on and wait; they will bring you back.");
  // The name must match exactly, and the path must be one of that project's.
  EXPECT_FALSE(set_aside_notice_for_path(main.set_aside.get(), main.projects.get(), main_seat, "/work/web"));
  // A helper elsewhere has no such project in its scope.
  Session helper{.id = "s-2", .label = "Helper"};
  // This folder belongs to "atlas", not to "Atlas", so the notice for /work/shop is withheld
  // though that project is still set aside.
  helper.repo_path = "/work/web";
  EXPECT_FALSE(set_aside_notice_for_path(main.set_aside.get(), main.projects.get(), helper, "/work/shop"));
}

}  // namespace
}  // namespace morvik::ide
