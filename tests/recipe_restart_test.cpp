// A recipe run across the program's ends, driven through the command tool on a data folder: the
// program ends while its run waits on the person's card, and the card is answered while no program
// runs to see it (as a kill between the inbox's save and the run's next move leaves it). The next
// start carries the run on from the waiting step by itself, with the person's answer. A run the
// program left running when it ended is taken up at the next start: carried on when no step was
// under way, or stopped at the step whose tool was called and never reported, for the person.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "common/text/unicode.hpp"
#include "testsupport/desktop.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik {
namespace {

using Json = nlohmann::ordered_json;

class RecipeRestart {
 public:
  // One start of the program and one command; its answer, or the refusal that fails the test.
  Json call(std::string_view command, const Json& args) {
    const auto answer = start(command, args);
    EXPECT_EQ(answer.status, 0) << command << ": " << testing::read_file(dir_ / "said");
    return Json::parse(answer.output, nullptr, false);
  }
  // One start and one command that is refused: the refusal's sentence.
  std::string refusal(std::string_view command, const Json& args) {
    const auto answer = start(command, args);
    EXPECT_EQ(answer.status, 1) << command << ": " << answer.output;
    return std::string(text::trim_white_space(answer.output + testing::read_file(dir_ / "said")));
  }
  std::filesystem::path data() const { return dir_ / "data"; }

 private:
  testing::ShellResult start(std::string_view command, const Json& args) {
    const auto args_file = dir_ / "args.json";
    testing::write_file(args_file, args.dump());
    return testing::sh("HOME=" + (dir_ / "home").string() + " MORVIK_IDE_WORKTREES=" + (dir_ / "wt").string() + " " +
                       testing::ide_cmd_program() + " --data " + data().string() + " " + std::string(command) +
                       " - < " + args_file.string() + " 2> " + (dir_ / "said").string());
  }

 public:
  // Keeps a recipe in project "Shop" whose step 1 asks the person, followed by `later_steps`, and
  // starts it: the run as it waits on its card.
  Json start_asking_run(std::string_view later_steps) {
    call("project_create", {{"name", "Shop"}});
    const Json kept = call(
        "recipes_save_text",
        {{"project", "Shop"},
         {"text", "# Ask first\n\n1. Ask — `person.ask` {\"question\": \"Ship it?\"}\n" + std::string(later_steps)}});
    EXPECT_TRUE(kept.contains("file")) << kept.dump();
    return call("recipes_run", {{"project", "Shop"}, {"file", kept["file"]}});
  }

  // Leaves run `id` as a program that ended just after its card's approval was taken leaves it:
  // running, step 1 done, and `note` (if any) as the note of the program that carried it.
  void leave_running_after_approval(const std::string& id, const std::optional<std::string>& note) {
    const auto runs_path = data() / "recipes" / "runs.json";
    Json runs = Json::parse(testing::read_file(runs_path));
    for (Json& run : runs) {
      if (run["id"] != id) continue;
      run["state"] = "running";
      run["waitingOn"] = nullptr;
      run["at"] = 1;
      run["outcomes"].push_back({{"n", 1}, {"outcome", "done"}, {"said", "Yes"}, {"at", 1700000100}});
    }
    testing::write_file(runs_path, runs.dump(2));
    const auto note_path = data() / "recipes" / "runs-carried" / (id + ".txt");
    if (note) testing::write_file(note_path, *note);
  }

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
  const Json started = ide.start_asking_run("2. See every project — `projects.all`\n");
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

// A process id that names no process any more: a shell's own, once it has ended.
std::string ended_process_id() {
  const auto shell = testing::sh("echo $$");
  return std::string(text::trim_white_space(shell.output));
}

TEST(RecipeRestart, ARunLeftRunningByAProgramThatEndedIsTakenUpAtTheNextStart) {
  const std::string ended = ended_process_id();
  struct Case {
    std::string name;
    std::optional<std::string> note;
    std::string state;
    std::vector<std::string> outcomes;
  };
  const std::vector<Case> cases = {
      // Nothing says step 2's tool was not called (a program that kept no note).
      {"no note", std::nullopt, "stopped", {"1 asked", "1 done", "2 interrupted"}},
      {"no step under way", ended + " 1 -\n", "done", {"1 asked", "1 done", "2 done", "3 done"}},
      {"step 2 under way", ended + " 1 2\n", "stopped", {"1 asked", "1 done", "2 interrupted"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecipeRestart ide;
    const Json started = ide.start_asking_run("2. Read the board — `board.read`\n3. Read it again — `board.read`\n");
    ASSERT_EQ(started["state"], "waiting") << started.dump();
    ide.answer_card_on_disk(started["waitingOn"], "Yes");
    ide.leave_running_after_approval(started["id"], c.note);

    Json run;
    ASSERT_TRUE(testing::poll_until([&] {
      run = ide.call("recipes_runs", {{"project", "Shop"}})[0];
      return run["state"] != "running";
    })) << run.dump();
    EXPECT_EQ(run["state"], c.state) << run.dump();
    EXPECT_EQ(outcome_words(run), c.outcomes);
    if (c.state != "stopped") continue;
    EXPECT_EQ(run["said"],
              "Stopped at step 2: the program ended while it was under way, so it may be done in part or in whole. "
              "Resume from step 2 to take it again, or from step 3 to go on without it.");
    // The person says to go on without it, and step 2 is not taken again.
    const Json resumed = ide.call("recipes_resume", {{"id", run["id"]}, {"from", 3}});
    EXPECT_EQ(resumed["state"], "done") << resumed.dump();
    EXPECT_EQ(outcome_words(resumed), (std::vector<std::string>{"1 asked", "1 done", "2 interrupted", "3 done"}));
  }
}

}  // namespace
}  // namespace morvik
