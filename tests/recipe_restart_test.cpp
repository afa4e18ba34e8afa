// A recipe run across the program's ends, driven through the command tool on a data folder: the
// program ends while its run waits on the person's card, and the card is answered while no program
// runs to see it (as a kill between the inbox's save and the run's next move leaves it). The next
// start carries the run on from the waiting step by itself, with the person's answer.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "testsupport/desktop.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik {
namespace {

using Json = nlohmann::ordered_json;

class RecipeRestart {
 public:
  // One start of the program and one command; its answer, or the refusal that fails the test.
  Json call(std::string_view command, const Json& args) {
    const auto args_file = dir_ / "args.json";
    testing::write_file(args_file, args.dump());
    const auto answer =
        testing::sh("HOME=" + (dir_ / "home").string() + " MORVIK_IDE_WORKTREES=" + (dir_ / "wt").string() + " " +
                    testing::ide_cmd_program() + " --data " + data().string() + " " + std::string(command) + " - < " +
                    args_file.string() + " 2> " + (dir_ / "said").string());
    EXPECT_EQ(answer.status, 0) << command << ": " << testing::read_file(dir_ / "said");
    return Json::parse(answer.output, nullptr, false);
  }
  std::filesystem::path data() const { return dir_ / "data"; }

  // Writes `words` as the answer of the inbox card `id`, as the inbox saves an answer.
  void answer_card_on_disk(const std::string& id, std::string_view words) {
    std::istringstream lines(testing::read_file(data() / "inbox.jsonl"));
    std::string text, line;
    bool found = false;
    while (std::getline(lines, line)) {
      if (line.empty()) continue;
      Json card = Json::parse(line);
      if (card["id"] == id) {
        card["answer"] = words;
        card["answeredAt"] = 1700000100;
        card["byPerson"] = true;
        found = true;
      }
      text += card.dump() + "\n";
    }
    ASSERT_TRUE(found) << "no card " << id;
    testing::write_file(data() / "inbox.jsonl", text);
  }

 private:
  testing::TempDir dir_;
};

std::vector<std::string> outcome_words(const Json& run) {
  std::vector<std::string> words;
  for (const Json& o : run["outcomes"])
    words.push_back(std::to_string(o["n"].get<int>()) + " " + o["outcome"].get<std::string>());
  return words;
}

TEST(RecipeRestart, ACardAnsweredWhileNoProgramRanMovesItsRunOnAtTheNextStart) {
  RecipeRestart ide;
  ide.call("project_create", {{"name", "Shop"}});
  const Json kept =
      ide.call("recipes_save_text", {{"project", "Shop"},
                                     {"text",
                                      "# Ask first\n\n1. Ask — `person.ask` {\"question\": \"Ship it?\"}\n"
                                      "2. See every project — `projects.all`\n"}});
  ASSERT_TRUE(kept.contains("file")) << kept.dump();

  const Json started = ide.call("recipes_run", {{"project", "Shop"}, {"file", kept["file"]}});
  ASSERT_EQ(started["state"], "waiting") << started.dump();
  const std::string card = started["waitingOn"];
  EXPECT_EQ(outcome_words(started), (std::vector<std::string>{"1 asked"}));

  // A start that finds the card still open leaves the run waiting on it.
  EXPECT_EQ(ide.call("recipes_runs", {{"project", "Shop"}})[0]["state"], "waiting");
  ide.answer_card_on_disk(card, "Yes, ship it");

  // Each start looks at the waiting runs once on a thread of its own, beside the command it runs, so
  // that command may still see the run waiting, or running between the answer and the next step.
  Json run;
  ASSERT_TRUE(testing::poll_until([&] {
    run = ide.call("recipes_runs", {{"project", "Shop"}})[0];
    return run["state"] != "waiting" && run["state"] != "running";
  })) << run.dump();
  EXPECT_EQ(run["state"], "byHand") << run.dump();
  EXPECT_EQ(run["waitingOn"], nullptr);
  EXPECT_EQ(run["at"], 1);
  EXPECT_EQ(outcome_words(run), (std::vector<std::string>{"1 asked", "1 done"}));
  EXPECT_EQ(run["outcomes"][1]["said"], "Yes, ship it");

  // The step left to the person's hand is theirs to carry on, and the run ends there.
  const Json done = ide.call("recipes_resume", {{"id", run["id"]}});
  EXPECT_EQ(done["state"], "done") << done.dump();
  EXPECT_EQ(outcome_words(done), (std::vector<std::string>{"1 asked", "1 done", "2 by hand"}));
}

}  // namespace
}  // namespace morvik
