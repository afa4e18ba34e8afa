// Recipe runs carried through the program's own tools: a real tool on a real repository, a step that
// waits on the person's card, an approval, a decline and a resume, a restart in between, and the
// texts agents read from run_recipe and list_recipes.
#include "ide/mcp/recipe_tools.hpp"

#include <gtest/gtest.h>

#include "ide/mcp/tool_rig_test.hpp"
#include "ide/recipes/recipe_format.hpp"
#include "ide/recipes/recipe_list.hpp"
#include "ide/recipes/recipe_runs.hpp"

namespace morvik::ide {
namespace {

// Gives the id of the last unanswered card in sorted order, or an empty string when there is none.
// The tests leave one card open at a time, so the order does not matter to them.
std::string open_recipe_card(InboxStore& inbox) {
  std::string id;
  for (const Stored& card : inbox_items_sorted(inbox))
    if (!card.answer) id = card.id;
  return id;
}

// ASSERT_TRUE needs a function that returns void. When it fails it leaves only this helper, and
// the calling test goes on.
void answer_recipe_card(ToolRig& rig, const std::string& card, std::string_view words) {
  ASSERT_TRUE(answer_inbox_card(*rig.inbox, rig.context->events.get(), card, words, 1700000100));
}

// Pairs the step's number with its outcome, because a step can have several: one that asked and
// was answered gives "2 asked" and "2 done".
std::vector<std::string> outcome_words(const Run& run) {
  std::vector<std::string> words;
  for (const Outcome& o : run.outcomes) words.push_back(std::to_string(o.n) + " " + o.outcome);
  return words;
}

// A tool step, a card, then a tool step again, so the run has to stop in the middle and go on by
// itself. The last step asks for the status although its words say log, which makes its result
// ("## main") easy to tell from the first one's.
constexpr std::string_view k_look_and_ask =
    "# Look and ask\n\n"
    "Reads the shop's log, then asks.\n\n"
    "1. Read the log — `history.read` {\"repository\": \"shop\", \"what\": \"log\"}\n"
    "2. `person.ask` {\"question\": \"Ship it?\"}\n"
    "3. Read the log again — `history.read` {\"repository\": \"shop\", \"what\": \"status\"}\n";

// Follows one run from the tool call to the card, through a set of states made anew, to the end,
// and then reads it back as two different sessions.
TEST(RecipeTools, ARunCallsRealToolsWaitsOnTheCardAndGoesOnAfterARestart) {
  ToolRig rig;
  // The commit message gives the log step something to find: "Add a" is looked for in the first
  // outcome below.
  testing::sh_ok("echo one > a.txt && git add a.txt && git commit -qm 'Add a'", rig.shop_path);
  // dump() escapes the recipe's line breaks and quotes and adds the outer quotes itself, which is
  // why the raw strings around it have none.
  const std::string started =
      rig.call(rig.lead, "run_recipe", R"({"text":)" + nlohmann::json(k_look_and_ask).dump() + R"(,"recipe":"look"})");
  // The check ends at the "q" that begins the card's id, so the test does not depend on the number
  // after it.
  EXPECT_TRUE(started.starts_with("Run r1 of “Look and ask”: waiting for the person in Needs you (q")) << started;
  EXPECT_NE(started.find("\n1. done — "), std::string::npos) << started;

  auto run = find_stored_run(rig.context->data_folder, "r1");
  ASSERT_TRUE(run);
  EXPECT_EQ(run->state, RunState::waiting);
  // With `text` sent, `recipe` is kept as the run's file without being looked up: no recipe called
  // "look" exists here.
  EXPECT_EQ(run->file, "look");
  EXPECT_EQ(run->runner, (Runner{SessionRunner{rig.lead.id, rig.lead.label}}));
  EXPECT_NE(run->outcomes[0].said.find("Add a"), std::string::npos) << run->outcomes[0].said;
  const std::string card = open_recipe_card(*rig.inbox);
  ASSERT_EQ(run->waiting_on, card);

  // The program stops here and starts again: only what is on disk is left of the run.
  const auto states = rig.states();
  // The first recheck comes before the answer, to prove that rechecking alone does not move a
  // waiting run.
  recheck_waiting_runs(recipe_running(*states));
  EXPECT_EQ(find_stored_run(rig.context->data_folder, "r1")->state, RunState::waiting) << "not answered yet";
  answer_recipe_card(rig, card, "Yes, ship it");
  // This one call records the answer to step 2 and also carries out step 3, since the run is done
  // right after it.
  recheck_waiting_runs(recipe_running(*states));

  run = find_stored_run(rig.context->data_folder, "r1");
  EXPECT_EQ(run->state, RunState::done);
  // Three steps leave four outcomes, as the asked step adds one when it asks and one when it is
  // answered. That is why step 3 is at index 3 below.
  EXPECT_EQ(outcome_words(*run), (std::vector<std::string>{"1 done", "2 asked", "2 done", "3 done"}));
  EXPECT_EQ(run->outcomes[3].said, "## main");
  // The status shows only the first line of what a step said. For a text of one line find gives
  // npos, and substr then takes the whole of it.
  EXPECT_EQ(rig.call(rig.lead, "list_recipes", R"({"run":"r1"})"),
            "Run r1 of “Look and ask”: done. Every step is done.\n1. done — " +
                run->outcomes[0].said.substr(0, run->outcomes[0].said.find('\n')) + "\n2. asked — " +
                run->outcomes[1].said.substr(0, run->outcomes[1].said.find('\n')) +
                "\n2. done — Yes, ship it\n3. done — ## main");
  // The run id exists, but it belongs to a project outside this session's scope, so the answer is
  // a refusal and not the status.
  EXPECT_EQ(rig.call(rig.other, "list_recipes", R"({"run":"r1"})"),
            "refused: r1 belongs to a project this session is not part of.");
}

// Goes through both answers to a proposing step: a decline stops the run, the person's resume puts
// up a new card, and an approval finishes it.
TEST(RecipeTools, ADeclinedCardStopsTheRunAndResumingAsksAgain) {
  ToolRig rig;
  const std::string text = "# New shop\n1. Propose it — `project.create` {\"name\": \"Shop two\"}\n";
  const auto states = rig.states();
  const RecipeRunning running = recipe_running(*states);
  // The person starts this run: a PersonRunner, no file, step 1, and no calling session.
  auto run =
      start_recipe_run(running, "Shop", PersonRunner{}, "Ada", *parse_recipe(text), std::nullopt, 1, std::nullopt);
  ASSERT_TRUE(run) << run.error();
  ASSERT_EQ(run->state, RunState::waiting) << run->said;
  answer_recipe_card(rig, *run->waiting_on, "Not now");
  recheck_waiting_runs(running);
  // A recheck changes the stored run and not this copy, so the run is read again before its state
  // is checked.
  run = *find_stored_run(rig.context->data_folder, "r1");
  EXPECT_EQ(run->state, RunState::stopped);
  EXPECT_EQ(
      run->said,
      "Stopped at step 1: you declined it — Not now Resume from step 1 to be asked again, or from step 2 to go on "
      "without it.");

  // The lead can see this project's runs, yet may not resume one that somebody else started.
  EXPECT_EQ(rig.call(rig.lead, "run_recipe", R"({"resume":"r1"})"),
            "refused: r1 is not yours to resume: it was started by Ada.");
  // Without a step number the run takes up the step where it stopped, so step 1 asks again;
  // without a session the resume counts as the person's.
  run = resume_run(running, "r1", std::nullopt, std::nullopt);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->state, RunState::waiting);
  answer_recipe_card(rig, *run->waiting_on, "Approved: made it");
  recheck_waiting_runs(running);
  run = *find_stored_run(rig.context->data_folder, "r1");
  EXPECT_EQ(run->state, RunState::done);
  // Resuming adds to the outcomes and does not clear them: the declined round stays in front of
  // the approved one.
  EXPECT_EQ(outcome_words(*run), (std::vector<std::string>{"1 asked", "1 declined", "1 asked", "1 done"}));

  const auto events = events_since(*rig.context->events, 0);
  std::vector<std::string> summaries;
  for (const Event& e : events)
    if (e.kind == "recipe") summaries.push_back(e.summary);
  // The check guards front() and back(), which are undefined on an empty vector. Only the first
  // and last recipe events are pinned, so events in between may change freely.
  ASSERT_FALSE(summaries.empty());
  EXPECT_EQ(summaries.front(), "Recipe “New shop”: started by Ada, from step 1 of 1.");
  EXPECT_EQ(summaries.back(), "Recipe “New shop”: every step is done.");
}

// Step 1 is allowed and step 2 is not, so the test shows that a run keeps what it did and stops
// exactly at the refused step.
TEST(RecipeTools, AStepTheSeatMayNotTakeStopsTheRunWhereItStands) {
  ToolRig rig;
  // The log has to be in place before the call, or there would be no records to compare below.
  rig.tool_calls = std::make_shared<ToolCallLog>();
  // A helper may not take an orchestrator's tool: the run stops at that step, as the helper's own call would.
  const std::string answer = rig.call(
      rig.helper, "run_recipe",
      R"({"text":"# Check\n1. `history.read` {\"repository\":\"shop\",\"what\":\"status\"}\n2. `checkpoint.create`\n","project":"Shop"})");
  EXPECT_TRUE(
      answer.starts_with("Run r1 of “Check”: stopped at step 2. Stopped at step 2: There is no tool called "
                         "checkpoint."))
      << answer;
  // Each tool step is logged as the running session's own call, the refused one with its refusal.
  std::vector<std::string> logged;
  for (const ToolCallRecord& r : tool_calls_copy(*rig.tool_calls))
    logged.push_back(r.session + " " + r.label + " " + r.method + " " + r.tool.value_or("-") + " " +
                     r.problem.value_or("ok"));
  // The log holds the tools' names, read_history and checkpoint, and not the action names the
  // recipe uses, history.read and checkpoint.create.
  EXPECT_EQ(logged, (std::vector<std::string>{"h1 Helper · shop tools/call read_history ok",
                                              "h1 Helper · shop tools/call checkpoint There is no tool called "
                                              "checkpoint."}));
}

// The table of refusals comes first, while the project has no recipes: the "keeps no recipes yet"
// answers would change once the files below are written.
TEST(RecipeTools, TheToolsAnswerWithTheirTexts) {
  ToolRig rig;
  struct Case {
    std::string_view tool;
    std::string args;
    std::string answer;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"run_recipe", "{}",
            "refused: Name the recipe (`recipe`; list_recipes lists them), or give its whole text (`text`)."},
           {"run_recipe", R"({"text":""})",
            "refused: A recipe begins with its name, as a heading: # Start the website's helper"},
           {"run_recipe", R"({"recipe":"deploy"})", "refused: Shop keeps no recipes yet."},
           {"run_recipe", R"({"text":"# A\n1. `recipe.run`\n2. `no.such`\n"})",
            "refused: “A” cannot run: Step 1: A recipe does not run or save recipes: write the steps themselves here. "
            "Step 2: There is no action no.such in the action list: an extension that adds it may be off or not "
            "installed."},
           {"run_recipe", R"({"text":"# A\n1. `project.map`\n","from":2})",
            "refused: “A” has steps 1 to 1; there is no step 2."},
           {"list_recipes", "{}",
            "Shop keeps no recipes yet. The person saves one from what was just done (the palette: Save as recipe…), "
            "or "
            "one is shared as a file in a repository's .morvik/recipes/."},
           {"list_recipes", R"({"run":"r9"})", "refused: There is no run r9."},
       })
    EXPECT_EQ(rig.call(rig.lead, c.tool, c.args), c.answer) << c.tool << " " << c.args;

  // One step of each form: a plain tool step, one that offers a decision, and one done by hand.
  // Steps 1 and 3 have no words of their own and are listed with the action's title. Step 2 lacks
  // `repository`, which adds the "Cannot run" line but leaves the recipe in the list.
  testing::write_file(project_recipe_folder(rig.context->data_folder, "Shop") / "deploy.md",
                      "# Deploy\n\nShips it.\n\n1. `history.read` {\"repository\": \"shop\", \"what\": \"log\"}\n"
                      "2. Record it — `record.capture`\n3. `projects.all`\n");
  // Without a heading there is no name to read, so the entry is listed by its file's stem,
  // "broken".
  testing::write_file(rig.shop_path / ".morvik" / "recipes" / "broken.md", "no heading");
  EXPECT_EQ(
      rig.call(rig.lead, "list_recipes", "{}"),
      "Shop's recipes:\n\n“Deploy” (kept for the project; " +
          (project_recipe_folder(rig.context->data_folder, "Shop") / "deploy.md").string() +
          ")\nShips it.\n1. Read a repository's history (`history.read`)\n2. Record it (`record.capture`) — offers a "
          "decision for the person to record\n3. See all projects at once (`projects.all`) — the person does it by "
          "hand: Ctrl K › All projects at once; the palette\nCannot run: Step 2: It needs `repository`.\n\n"
          "“broken” (shared in shop; " +
          (rig.shop_path / ".morvik" / "recipes" / "broken.md").string() +
          ")\nCannot run: A recipe begins with its name, as a heading: # Start the website's helper");
}

// The two headings differ only in case, so a search by name finds both. "Ship" is in no heading
// and can match only the stem of ship.md.
TEST(RecipeTools, ARecipeIsFoundByItsNameItsFilesStemOrItsFile) {
  ToolRig rig;
  const auto kept = project_recipe_folder(rig.context->data_folder, "Shop") / "deploy.md";
  const auto shared = rig.shop_path / ".morvik" / "recipes" / "ship.md";
  testing::write_file(kept, "# Deploy\n1. `projects.all`\n");
  testing::write_file(shared, "# deploy\n1. `projects.all`\n");
  const auto states = rig.states();
  const RecipePlaces places = recipe_running(*states).places;
  // Folds a find and a refusal into one string, so that the table can compare either kind.
  const auto found = [&](std::string_view wanted) {
    const auto entry = find_recipe(places, "Shop", wanted);
    return entry ? entry->file : "refused: " + entry.error();
  };
  struct Case {
    std::string wanted;
    std::string answer;
  };
  // Spaces around the name and its case are ignored, and two hits are refused with both paths
  // instead of one being picked. A full path settles it, but "ship.md" is neither a name, a stem
  // nor a full path.
  for (const Case& c : std::initializer_list<Case>{
           {" DEPLOY ", "refused: More than one recipe is called “DEPLOY”: " + kept.string() + ", " + shared.string() +
                            ". Name it by its file."},
           {"Ship", shared.string()},
           {kept.string(), kept.string()},
           {"ship.md", "refused: Shop has no recipe called “ship.md”. It has “Deploy”, “deploy”."},
       })
    EXPECT_EQ(found(c.wanted), c.answer) << c.wanted;
  // Project names are matched by case, unlike recipe names: "shop" is refused where "Shop" is
  // known.
  EXPECT_EQ(find_recipe(places, "shop", "deploy").error(), "There is no project called \"shop\".");
}

}  // namespace
}  // namespace morvik::ide
