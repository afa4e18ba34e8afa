// The small pieces the agents' built-in tools share.

#include "ide/inbox/tool_shared.hpp"

#include <gtest/gtest.h>

namespace morvik::ide {
namespace {

TEST(ToolShared, RepositoriesAreFoundByNameOrPlaceAndAMissOnesWhatThereIs) {
  const Project project{.name = "P",
                        .repositories = {{.path = "/work/shop", .name = "Shop"},
                                         {.path = "/work/other", .name = "shop"},
                                         {.path = "/work/api", .name = "api"}}};
  EXPECT_EQ(find_repository_by_name_or_path(project.repositories, " shop ")->path, "/work/shop");
  EXPECT_EQ(find_repository_by_name_or_path(project.repositories, "/work/api/")->name, "api");
  EXPECT_FALSE(find_repository_by_name_or_path(project.repositories, "/work/API"));
  EXPECT_EQ(find_repository_in_project(project, " web").error(),
            "There is no repository called \" web\" in \"P\". It has: Shop, shop, api.");
  EXPECT_EQ(find_repository_in_project(Project{.name = "P"}, "x").error(),
            "There is no repository called \"x\" in \"P\". It has: .");
}

TEST(ToolShared, AgentWordsPhrasesAndLines) {
  using Json = nlohmann::ordered_json;
  EXPECT_EQ(agent_vendor_arg(Json{{"agent", "codex"}}), AgentKind::codex);
  EXPECT_EQ(agent_vendor_arg(Json{{"agent", 3}}), AgentKind::claude);
  EXPECT_EQ(agent_vendor_arg(Json::object()), AgentKind::claude);
  EXPECT_EQ(agent_vendor_arg(Json{{"agent", "Codex"}}).error(), "There is no agent called Codex.");

  EXPECT_EQ(join_optional_parts("opus", "high"), ", on opus at high effort");
  EXPECT_EQ(join_optional_parts(std::nullopt, "low"), ", at low effort");
  EXPECT_EQ(join_optional_parts(std::nullopt, std::nullopt), "");

  std::vector<std::string> lines;
  for (std::string sentence : {"Two words.", "It builds.", " Done. ", "  ", "Three words here."})
    push_or_join_short_line(lines, sentence);
  EXPECT_EQ(lines, (std::vector<std::string>{"Two words. It builds. Done.", "Three words here."}));

  EXPECT_EQ(goal_delivery_note(std::nullopt, std::nullopt),
            "file_goal(project: \"the project\", title: \"<the work>\", done_when: \"<what done looks like>\") — the "
            "project's orchestrator is not running: the IDE starts it, or keeps the goal until it runs");
  EXPECT_TRUE(goal_delivery_note("Atlas", "s-3").ends_with("— Atlas's orchestrator is running, as s-3"));
}

}  // namespace
}  // namespace morvik::ide
