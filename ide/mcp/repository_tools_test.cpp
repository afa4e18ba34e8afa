// find_repositories and remove_repository through the router: what an agent reads, and
// a removal proposed by the tool approved with the request that led to it, once.
#include <gtest/gtest.h>

#include <thread>

#include "ide/inbox/agent_question.hpp"
#include "ide/mcp/tool_rig_test.hpp"

namespace morvik::ide {
namespace {

TEST(FindRepositories, WordsMatchNameAndPathWhateverTheirCase) {
  ToolRig rig;
  const std::string shop = rig.shop_path.string(), blog = rig.blog_path.string();
  const std::string not_searched =
      "\n(GitHub was not searched; ask with github: true when the person wants a repository from GitHub.)";
  EXPECT_EQ(rig.call(rig.helper, "find_repositories", R"({"github":"true"})"),
            "On this computer, in the IDE's projects:\n- shop \u2014 " + shop +
                " \u2014 in \"Shop\" (this project)\n- blog \u2014 " + blog + " \u2014 in \"Blog\"" + not_searched);
  const std::string folder = rig.dir.path().filename().string();
  EXPECT_EQ(rig.call(rig.helper, "find_repositories", R"({"query":"BLOG  )" + folder + R"("})"),
            "On this computer, in the IDE's projects:\n- blog \u2014 " + blog + " \u2014 in \"Blog\"" + not_searched);
  EXPECT_EQ(rig.call(rig.helper, "find_repositories", R"({"query":"nothing-like-it"})"),
            "On this computer, in the IDE's projects:\n- none match" + not_searched);
}

TEST(RemoveRepository, TheProposalIsApprovedWithTheRequestThatLedToItAndRunsOnce) {
  ToolRig rig;
  rig.projects_context->store = rig.context->projects;
  rig.projects_context->data_folder = rig.dir / "data";
  const std::string shop = rig.shop_path.string();
  struct Case {
    const Session* caller;
    const char* args;
    std::string refusal;
  };
  for (const Case& c : std::vector<Case>{
           {&rig.lead, R"({"project":"Shop"})", "`repository` is required."},
           {&rig.lead, R"({"repository":"web"})", "There is no repository called \"web\" in \"Shop\". It has: shop."},
           {&rig.helper, R"({"repository":"shop"})",
            "shop has agents working in it (h1); it cannot be taken out until they stop. Nothing was proposed."},
       })
    EXPECT_EQ(rig.call(*c.caller, "remove_repository", c.args), "refused: " + c.refusal) << c.args;
  EXPECT_TRUE(inbox_items_sorted(*rig.inbox).empty());

  // The person approved the lead's request: the change card the tool raised is approved with it,
  // and the agent reads what was done, not what was proposed.
  mark_session_ended(*rig.context->sessions, "h1", 0);
  const std::string answer = rig.route("p1", "remove_repository", R"({"repository":")" + shop + R"(/"})");
  ASSERT_TRUE(answer.starts_with("Approved with the request that led to it: ")) << answer;
  EXPECT_EQ(answer.find('\n'), std::string::npos) << answer;
  const auto cards = inbox_items_sorted(*rig.inbox);
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].kind, "change");
  EXPECT_EQ(cards[0].answer, answer.substr(0, std::string::npos));
  EXPECT_TRUE(find_project(rig.context->projects.get(), "Shop")->repositories.empty());
  // Asked again, there is nothing left to take out and nothing is proposed twice.
  EXPECT_EQ(rig.route("p1", "remove_repository", R"({"repository":"shop"})"),
            "refused: There is no repository called \"shop\" in \"Shop\". It has: .");
  EXPECT_EQ(inbox_items_sorted(*rig.inbox).size(), 1u);
}

TEST(RemoveRepository, AChangeCardRaisedMeanwhileByAnotherRoadWaitsForThePerson) {
  ToolRig rig;
  rig.projects_context->store = rig.context->projects;
  rig.projects_context->data_folder = rig.dir / "data";
  mark_session_ended(*rig.context->sessions, "h1", 0);
  // While the lead's request runs, the lead raises another change card by another road (another
  // thread): it is not the request's, so it waits for the person.
  std::atomic<bool> raised = false;
  **rig.inbox->notifier.lock() = [&] {
    if (raised.exchange(true)) return;
    std::thread([&] {
      StoredChange act{.action = "project-remove", .project = "Blog", .name = "Blog"};
      EXPECT_TRUE(ask_person_about_act(*rig.inbox, rig.lead, act, 1));
    }).join();
  };
  const std::string answer = rig.route("p1", "remove_repository", R"({"repository":"shop"})");
  EXPECT_TRUE(answer.starts_with("Approved with the request that led to it: ")) << answer;
  const auto cards = inbox_items_sorted(*rig.inbox);
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(std::ranges::count_if(cards, [](const Stored& c) { return !c.answer; }), 1);
  EXPECT_TRUE(find_project(rig.context->projects.get(), "Blog"));
}

}  // namespace
}  // namespace morvik::ide
