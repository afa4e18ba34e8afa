// The adoption commands as the interface calls them, on the headless program: look and plan,
// start, follow to the end, then the survey by the person's own agent in a worktree of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ide/app/transcript_desk_test_support.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

// The repository "shop", with an agents' file, in the project Shop.
std::filesystem::path shop_in_a_project(test::Desk& desk) {
  const auto repo = desk.dir / "shop";
  testing::make_repository(repo);
  testing::write_file(repo / "AGENTS.md", "# Agents\n");
  testing::sh_ok("git add -A && git commit -qm agents", repo);
  desk.ok("project_create", {{"name", "Shop"}});
  desk.ok("repository_add", {{"project", "Shop"}, {"path", repo.string()}});
  return repo;
}

TEST(AdoptionCommands, PrepareStartFollowAndSurveyThroughTheCommands) {
  test::Desk desk;
  test::ScopedEnv engine("MORVIK_BIN", (testing::build_dir() / "engine" / "morvik").string());
  const auto repo = shop_in_a_project(desk);
  const nlohmann::json path = {{"path", repo.string()}};

  EXPECT_EQ(desk.refusal("adoption_cancel", path), "Nothing is at work here to stop.");
  EXPECT_EQ(
      desk.refusal(
          "adoption_survey",
          {{"path", repo.string()}, {"agent", "claude"}, {"cols", 100}, {"rows", 30}, {"onEvent", "__CHANNEL__:1"}}),
      "Look at the repository first.");
  const nlohmann::json prepared = nlohmann::json::parse(desk.ok("adoption_prepare", path));
  EXPECT_EQ(prepared["stages"][1]["state"], "done");
  EXPECT_EQ(prepared["interrupted"], nullptr);
  desk.ok("adoption_start", {{"path", repo.string()}, {"wire", true}, {"inbox", nullptr}});
  nlohmann::json state;
  for (int i = 0; i < 600; ++i) {
    state = nlohmann::json::parse(desk.ok("adoption_state", path));
    if (state["verify"] != nullptr && state["running"] == nullptr) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_NE(state["commit"]["commit"], nullptr) << state.dump(2);
  EXPECT_EQ(state["next"],
            "Start the survey when you are ready: your own agent maps the repository into the brain, at the cost "
            "shown.");

  const nlohmann::json survey_args = {
      {"path", repo.string()}, {"agent", "claude"}, {"cols", 100}, {"rows", 30}, {"onEvent", "__CHANNEL__:1"}};
  const nlohmann::json session = nlohmann::json::parse(desk.ok("adoption_survey", survey_args));
  const nlohmann::json after = nlohmann::json::parse(desk.ok("adoption_state", path));
  ASSERT_NE(after["survey"], nullptr);
  EXPECT_EQ(after["survey"]["session"], session["id"]);
  EXPECT_EQ(after["survey"]["base"], testing::sh_ok("git rev-parse HEAD", repo).substr(0, 40));
  EXPECT_NE(after["survey"]["cwd"], repo.string()) << "the survey works in a worktree of its own";
  EXPECT_EQ(after["surveyLive"], true);
  EXPECT_EQ(after["stages"][5]["state"], "running");
  const std::string brief = after["survey"]["brief"];
  EXPECT_EQ(brief.rfind("You are surveying shop to fill its new Morvik brain.", 0), 0u);
  EXPECT_NE(brief.find("your own worktree — a safe copy on its own branch"), std::string::npos);
  EXPECT_EQ(desk.refusal("adoption_survey", survey_args),
            "The survey is already at work (" + after["survey"]["label"].get<std::string>() + ").");
  desk.ok("session_stop", {{"id", session["id"]}});
}

// Started from the card that proposed it: every check of the start comes before the card, the
// card is answered with the approval and nothing else it holds is done, and the run connects the
// agents only when the call says so.
TEST(AdoptionCommands, AStartFromItsCardChecksFirstThenAnswersTheCard) {
  test::Desk desk;
  test::ScopedEnv engine("MORVIK_BIN", (testing::build_dir() / "engine" / "morvik").string());
  const auto repo = shop_in_a_project(desk);
  const nlohmann::json path = {{"path", repo.string()}};
  const auto start = [&](const std::string& card) {
    return nlohmann::json{{"path", repo.string()}, {"wire", false}, {"inbox", card}};
  };
  const Session& asker = desk.add("s1", AgentKind::claude, (desk.dir / "elsewhere").string());
  const auto card =
      add_inbox_card(*desk.main().inbox, asker, "question", "Adopt the kit in shop?", std::nullopt, std::nullopt, 1);
  ASSERT_TRUE(card) << card.error();

  EXPECT_EQ(desk.refusal("adoption_start", start("q404")),
            "Look at the repository and its plan first: nothing is written before you have seen it.");
  desk.ok("adoption_prepare", path);
  EXPECT_EQ(desk.refusal("adoption_start", start("q404")), "There is no proposal q404.");
  desk.ok("adoption_start", start(card->id));
  const auto answered = find_inbox_card(*desk.main().inbox, card->id);
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->answer,
            "Approved: adopting the Morvik kit in shop. The IDE adds the brain's files now; the "
            "survey is the person's to start.");
  nlohmann::json state;
  for (int i = 0; i < 600; ++i) {
    state = nlohmann::json::parse(desk.ok("adoption_state", path));
    if (state["verify"] != nullptr && state["running"] == nullptr) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(state["stages"][3]["state"], "skipped") << state.dump(2);
  EXPECT_EQ(state["stages"][3]["detail"], "you chose not to, this time");
  EXPECT_EQ(desk.refusal("adoption_start", start(card->id)), "That has already been answered.");
}

// A journal the engine cannot write refuses its run before anything changes, and the person reads
// why in the run's progress, in the engine's own words: a folder at the init journal's name stops
// the adoption at adding the brain's files, one at the adoption journal's name leaves the agents
// unconnected.
TEST(AdoptionCommands, AJournalTheEngineCannotWriteIsToldInTheEnginesWords) {
  test::ScopedEnv engine("MORVIK_BIN", (testing::build_dir() / "engine" / "morvik").string());
  struct Case {
    std::string_view journal;
    std::string said;
  };
  const std::string why =
      " (a folder stands at that name). A brain {} keeps it there from before its first change to after its last, "
      "so that one stopped midway is known as unfinished; nothing was written. Move that folder out of the way, "
      "and re-run.";
  const auto refusal = [&](std::string_view operation) {
    std::string tail = why;
    tail.replace(tail.find("{}"), 2, operation);
    return "Morvik could not write this run's journal, tools/brain/." + std::string(operation) + "-journal.json" + tail;
  };
  for (const Case& c : {Case{"init",
                             "shop: Adoption stopped: The kit refused to scaffold, and wrote 0 file(s) "
                             "before it did: " +
                                 refusal("init")},
                        Case{"adopt", "shop: Connecting the agents did not finish: " + refusal("adopt")}}) {
    SCOPED_TRACE(c.journal);
    test::Desk desk;
    const auto repo = shop_in_a_project(desk);
    testing::write_file(repo / "tools" / "brain" / ("." + std::string(c.journal) + "-journal.json") / "notes.md",
                        "a person's notes\n");
    const nlohmann::json path = {{"path", repo.string()}};
    desk.ok("adoption_prepare", path);
    desk.ok("adoption_start", {{"path", repo.string()}, {"wire", true}, {"inbox", nullptr}});
    std::vector<std::string> said;
    for (int i = 0; i < 600 && std::ranges::find(said, c.said) == said.end(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      said.clear();
      const nlohmann::json answer = nlohmann::json::parse(desk.ok("events_list", nlohmann::json::object()));
      for (const nlohmann::json& event : answer["events"]) said.push_back(event.value("summary", ""));
    }
    EXPECT_NE(std::ranges::find(said, c.said), said.end()) << nlohmann::json(said).dump(1);
  }
}

}  // namespace
}  // namespace morvik::ide
