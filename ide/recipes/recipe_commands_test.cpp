// The interface's commands over recipes and actions, called through the command table over two
// projects over real git repositories: the recent acts shaped as steps, the saves
// that are refused, running an extension's action by hand, and starting a project from a template.
#include "ide/recipes/recipe_commands.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "common/runtime/detached_work.hpp"
#include "ide/actions/action_catalog.hpp"
#include "ide/actions/action_runs.hpp"
#include "ide/command/registry.hpp"
#include "ide/context/folders.hpp"
#include "ide/events/event_log.hpp"
#include "ide/mcp/tool_rig_test.hpp"
#include "ide/recipes/recipe_format.hpp"
#include "ide/recipes/recipe_runs.hpp"
#include "ide/state/events.hpp"
#include "ide/state/state_registry.hpp"
#include "platform/process_table.hpp"
#include "testsupport/file_size_limit.hpp"

namespace morvik::ide {
namespace {

using Json = nlohmann::ordered_json;

// One fresh set of stores and commands for each test. Commands are called by name with JSON text,
// so a test covers the argument codecs and the written answer as well as the function itself.
struct Commands {
  Commands() {
    // template_use starts the project through the ProjectsContext, while the recipe look-ups go
    // through the stores of the tool context. Both must point at the same store and data folder,
    // or a project made by one would be unknown to the other.
    rig.projects_context->store = rig.context->projects;
    rig.projects_context->data_folder = rig.context->data_folder;
    // The registry and the test share this one ActionRuns, so an action a test adds to runs is
    // seen by the commands.
    states->add(runs);
    register_recipe_commands(commands);
  }
  // The answer's JSON text, or "refused: " and the refusal.
  std::string call(std::string_view name, const Json& args = Json::object()) {
    auto answer = commands.call(name, args.dump(), ctx);
    return answer ? *answer : "refused: " + answer.error();
  }
  // A refusal fails the test here and shows its text. Parsing then goes on without exceptions, so
  // the caller gets a discarded value instead of a throw.
  Json json(std::string_view name, const Json& args = Json::object()) {
    const std::string answer = call(name, args);
    EXPECT_FALSE(answer.starts_with("refused: ")) << answer;
    return Json::parse(answer, nullptr, false);
  }
  std::vector<std::string> event_summaries(std::string_view kind) {
    std::vector<std::string> summaries;
    for (const Event& e : events_since(*rig.context->events, 0))
      if (e.kind == kind) summaries.push_back(e.summary);
    return summaries;
  }

  // The order of these members matters: states is taken from rig and ctx is built from states, and
  // members are initialised in the order they are declared.
  ToolRig rig;
  std::shared_ptr<ActionRuns> runs = std::make_shared<ActionRuns>();
  std::shared_ptr<StateRegistry> states = rig.states();
  CommandList commands;
  CommandContext ctx{"main", states, std::make_shared<Emitter>(), nullptr};
};

// Builds an "acted" event whose payload ends in whatever the test gives. The rest must begin with
// a comma, as it follows the action: "project.map" with the default gives
// {"action":"project.map","arguments":{},"outcome":"ok"}. Leaving a key out of it makes a payload
// that does not read.
Event acted(std::string project, std::string action, std::string payload_rest = R"(,"arguments":{},"outcome":"ok")") {
  Event e;
  e.at = 1700000000;
  e.kind = "acted";
  e.project = std::move(project);
  e.summary = "did " + action;
  e.payload = R"({"action":")" + action + "\"" + payload_rest + "}";
  return e;
}

TEST(RecipeCommands, RecentShapesTheProjectsActedEventsAsSteps) {
  Commands c;
  // A terminal is the role whose acts count as the person's own, so it has to be registered before
  // the steps are asked for.
  const Session terminal{.id = "t1", .role = SessionRole::terminal, .label = "Terminal"};
  (void)register_session(*c.rig.context->sessions, terminal);
  EventLog& log = *c.rig.context->events;

  // This event has a label but no by, so the label is what the step shows as who.
  Event by_agent = acted("Shop", "project.map", R"(,"tool":"project_map","arguments":{"a":1},"outcome":"mapped")");
  by_agent.session = c.rig.helper.id;
  by_agent.label = c.rig.helper.label;
  log.record(by_agent);
  Event in_terminal = acted("Shop", "tidy.sweep");
  in_terminal.session = terminal.id;
  in_terminal.by = "Ada";
  log.record(in_terminal);
  // With the project taken off, only the repository can tie this event to Shop.
  Event on_repository = acted("", "checkpoint.create");
  on_repository.project.reset();
  // The slash at the end makes the text differ from the stored path, so a plain comparison of
  // strings would lose this event.
  on_repository.repository = c.rig.shop_path.string() + "/";
  log.record(on_repository);
  // No session with this id was registered, which is how a session that has since been removed
  // looks to the command.
  Event gone_session = acted("Shop", "project.map");
  gone_session.session = "gone";
  log.record(gone_session);
  log.record(acted("Blog", "project.map"));                        // another project's
  log.record(acted("Shop", "project.map", R"(,"arguments":{})"));  // no outcome
  log.record(acted("Shop", "project.map", R"(,"outcome":"ok")"));  // no arguments
  // The payload is a good one, so only the kind keeps this event out.
  Event other_kind = acted("Shop", "project.map");
  other_kind.kind = "recipe";
  log.record(other_kind);

  const Json recent = c.json("recipes_recent", {{"project", "Shop"}});
  // Eight events were recorded above and four are kept; the last four fall out by project, by
  // payload or by kind.
  ASSERT_EQ(recent.size(), 4u) << recent.dump();
  // The whole text is compared, which also fixes the order of the keys. The tool named in the
  // payload does not appear in the step.
  EXPECT_EQ(recent[0].dump(),
            R"({"at":1700000000,"who":"Helper · shop","yours":false,"summary":"did project.map",)"
            R"("step":{"words":"See the project","action":"project.map","arguments":{"a":1}},"outcome":"mapped"})");
  // Known nowhere: its id is its words; done in the person's own terminal: theirs.
  EXPECT_EQ(recent[1]["step"]["words"], "tidy.sweep");
  EXPECT_EQ(recent[1]["who"], "Ada");
  EXPECT_EQ(recent[1]["yours"], true);
  // Recorded on a repository of the project, with nobody named.
  EXPECT_EQ(recent[2]["step"]["words"], "Checkpoint the project");
  EXPECT_EQ(recent[2]["who"], "You");
  EXPECT_EQ(recent[2]["yours"], true);
  EXPECT_EQ(recent[3]["yours"], false) << "a session that is gone is not the person's";

  // An unknown project is refused; it does not give an empty list.
  EXPECT_EQ(c.call("recipes_recent", {{"project", "Shed"}}), "refused: There is no project called \"Shed\".");
}

TEST(RecipeCommands, RecentKeepsTheLastFortyOldestFirst) {
  Commands c;
  // 45 acts, numbered 0 to 44, are five more than are kept. Acts 0 to 4 go, so the list runs from
  // 5 to 44.
  for (int i = 0; i < 45; ++i) {
    Event e = acted("Shop", "project.map");
    e.summary = "act " + std::to_string(i);
    c.rig.context->events->record(e);
  }
  const Json recent = c.json("recipes_recent", {{"project", "Shop"}});
  ASSERT_EQ(recent.size(), 40u);
  EXPECT_EQ(recent.front()["summary"], "act 5");
  EXPECT_EQ(recent.back()["summary"], "act 44");
}

TEST(RecipeCommands, ASaveThatCannotBeKeptSaysWhyAndWritesNothing) {
  Commands c;
  // The step has no arguments key, which a recipe allows.
  const Json step = {{"words", "Map"}, {"action", "project.map"}};
  const Json one = Json::array({step});
  // steps is plain JSON and not a Recipe, so the cases below can send steps that cannot run.
  const auto recipe = [](std::string name, Json steps) { return Json{{"name", name}, {"steps", steps}}; };
  // This save has to succeed: its file is what the later case with the same file name runs into,
  // and it is the one file and one event counted at the end.
  ASSERT_FALSE(c.call("recipes_save", {{"project", "Shop"}, {"recipe", recipe("Map it", one)}}).starts_with("refused"));
  // The file name comes from the recipe's name, "Map it" giving map-it.md.
  const auto kept = project_recipe_folder(c.rig.context->data_folder, "Shop") / "map-it.md";
  const auto shared = shared_recipe_folder(c.rig.shop_path.string());
  ASSERT_TRUE(std::filesystem::exists(kept));

  struct Case {
    Json recipe;
    Json repository;
    std::string refusal;
  };
  // The first case has neither a name nor steps and is told about the name, so that is checked
  // first. "Bad" has faults in steps 2 and 4, and one refusal lists both. "MAP  it!" comes down to
  // map-it.md as well, so it clashes although the names differ. "SHOP" finds the repository shop
  // whatever its case, and is refused only because a helper is at work in that folder.
  for (const Case& k : std::vector<Case>{
           {recipe(" \t ", Json::array()), nullptr, "Give the recipe a name."},
           {recipe("Empty", Json::array()), nullptr, "A recipe needs at least one step."},
           {recipe("Bad", Json::array({step, Json{{"words", ""}, {"action", "no.such"}}, step,
                                       Json{{"words", ""}, {"action", "project.map"}, {"arguments", Json::array()}}})),
            nullptr,
            "“Bad” is not kept, since it could not run: Step 2: There is no action no.such in the action list: an "
            "extension that adds it may be off or not installed. Step 4: Its arguments are not a JSON object {…}."},
           {recipe("MAP  it!", one), nullptr,
            "There is already a recipe kept as " + kept.string() + ": give this one another name."},
           {recipe("Other", one), "cellar", "cellar is not one of Shop's repositories."},
           // The helper works in the shop's own folder, not in a worktree of it.
           {recipe("Other", one), "SHOP",
            "Helper · shop works in shop's folder itself; keep the recipe in the project for now, and share it when it "
            "is done."},
       }) {
    // A null repository reads as none, which asks for the recipe to be kept in the project.
    EXPECT_EQ(c.call("recipes_save", {{"project", "Shop"}, {"recipe", k.recipe}, {"repository", k.repository}}),
              "refused: " + k.refusal)
        << k.recipe.dump();
  }
  EXPECT_EQ(c.call("recipes_save", {{"project", "Shed"}, {"recipe", recipe("Other", one)}}),
            "refused: There is no project called \"Shed\".");
  // The text begins with a step and has no heading, so it is refused by the parser before any save
  // is tried.
  EXPECT_EQ(c.call("recipes_save_text", {{"project", "Shop"}, {"text", "1. `project.map`\n"}}),
            "refused: A recipe begins with its name, as a heading: # Start the website's helper");
  // Only map-it.md is in the folder, and the shared folder was not even created, so the refusals
  // above wrote nothing. The single event shows that they recorded nothing either.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(kept.parent_path()), {}), 1);
  EXPECT_FALSE(std::filesystem::exists(shared));
  EXPECT_EQ(c.event_summaries("recipe"), std::vector<std::string>{"Recipe “Map it” kept for Shop, 1 steps."});

  // Once the helper stops, the recipe may be shared in the repository.
  mark_session_ended(*c.rig.context->sessions, c.rig.helper.id, 0);
  // The same recipe and repository as in the refused case. The file now goes to the repository's
  // shared folder and not to the project's own.
  const Json entry =
      c.json("recipes_save", {{"project", "Shop"}, {"recipe", recipe("Other", one)}, {"repository", "shop"}});
  EXPECT_EQ(entry["file"], (shared / "other.md").string());
  EXPECT_EQ(entry["repository"], "shop");
}

// An extension's action with a runner that answers what it was given.
RegistryAction echoing(std::string id, extensions::Door hand) {
  // The talk door is shut and no tool is given, which the listing test below expects to see as
  // "never" and null.
  extensions::ExtensionActionRecord record{.hand = std::move(hand),
                                           .talk = extensions::DoorNever{"not for agents"},
                                           .id = std::move(id),
                                           .extension = "pub.tidy",
                                           .plain = "Sweep the floor",
                                           .gate = extensions::Gate::person_only};
  // The answer begins with "session" or "person" depending on whether a session was passed, and
  // then repeats the arguments, so a test can read from it exactly what the runner was given. A
  // "fail" key makes it refuse.
  return {record,
          [](const std::optional<extensions::SessionRef>& session,
             const nlohmann::ordered_json& arguments) -> std::expected<std::string, std::string> {
            if (arguments.contains("fail")) return std::unexpected(std::string("The broom broke."));
            return (session ? "session " : "person ") + arguments.dump();
          }};
}

TEST(ActionCommands, RunCarriesOutAnExtensionsActionByHandOnly) {
  Commands c;
  // check_action returns nothing when it accepts an action, and an accepted one is then in the
  // registry.
  ASSERT_FALSE(check_action(c.runs->registry, *c.runs, echoing("pub.tidy.sweep", extensions::DoorOpen{"the palette"})));
  ASSERT_FALSE(check_action(c.runs->registry, *c.runs, echoing("pub.tidy.mop", extensions::DoorNever{"agents only"})));

  struct Case {
    Json args;
    std::string answer;
  };
  // The answers are JSON text, so a string keeps its quotes. Absent and null arguments both arrive
  // as {}. The id with a space at its end is not trimmed and so is unknown. The mop is refused by
  // its door before its runner is called, and recipe.run is known to the catalogue but is not run
  // from here.
  for (const Case& k : std::initializer_list<Case>{
           {{{"id", "pub.tidy.sweep"}}, R"("person {}")"},
           {{{"id", "pub.tidy.sweep"}, {"arguments", nullptr}}, R"("person {}")"},
           {{{"id", "pub.tidy.sweep"}, {"arguments", {{"room", "hall"}}}}, R"("person {\"room\":\"hall\"}")"},
           {{{"id", "pub.tidy.sweep"}, {"arguments", {{"fail", true}}}}, "refused: The broom broke."},
           {{{"id", "pub.tidy.sweep "}}, "refused: There is no action pub.tidy.sweep ."},
           {{{"id", "pub.tidy.mop"}}, "refused: Sweep the floor has no hand door: agents only"},
           {{{"id", "recipe.run"}}, "refused: recipe.run is one of the IDE's own actions; the window does it."},
       })
    EXPECT_EQ(c.call("actions_run", k.args), k.answer) << k.args.dump();

  const Json listed = c.json("actions_list");
  // The two extension actions come after the whole catalogue in the order they were added, so the
  // mop is last. This also shows that the joined text still parses as one array.
  ASSERT_EQ(listed.size(), action_catalog().size() + 2);
  EXPECT_EQ(listed.back().dump(),
            R"({"id":"pub.tidy.mop","plain":"Sweep the floor","exact":"pub.tidy.mop",)"
            R"("hand":{"state":"never","note":"agents only"},"talk":{"state":"never","note":"not for agents"},)"
            R"("tool":null,"gate":"personOnly","palette":[],"from":"pub.tidy"})");
}

TEST(TemplateCommands, ARunnableRecipeStartsANewProjectWithItsOwnCopyAndARun) {
  Commands c;
  // Nothing exists at this path yet; it is only a name until a template is used.
  const auto folder = c.rig.dir / "garden";
  // An all-by-hand recipe Shop keeps, and one the blog shares that cannot run.
  testing::write_file(project_recipe_folder(c.rig.context->data_folder, "Shop") / "open-all.md",
                      "# Open all\n\n1. See every project — `projects.all`\n");
  // This recipe is listed for the blog but has a problem, so templates_list must leave it out and
  // template_use must refuse it.
  testing::write_file(shared_recipe_folder(c.rig.blog_path.string()) / "broken.md", "# Broken\n\n1. `no.such`\n");

  const Json templates = c.json("templates_list");
  ASSERT_EQ(templates.size(), 1u) << templates.dump();
  EXPECT_EQ(templates[0]["project"], "Shop");
  EXPECT_EQ(templates[0]["kept"]["name"], "Open all");

  // Each call names the same folder, so a refusal that had created it would show in the check that
  // follows the three refusals.
  const auto use = [&](std::string from, std::string file, std::string keep, std::string name = "Garden") {
    return c.call("template_use",
                  {{"name", name}, {"folder", folder.string()}, {"keep", keep}, {"from", from}, {"file", file}});
  };
  // The white space around the word is ignored but its case is not: " Plain " is refused as
  // "Plain", while " plain " is accepted further down.
  EXPECT_EQ(use("Shop", "open-all", " Plain "),
            "refused: \"Plain\" is not a choice for a folder with no history: a private history (private), or a "
            "plain folder (plain).");
  EXPECT_EQ(use("Blog", "broken", "plain"),
            "refused: “Broken” cannot run as it is: Step 1: There is no action no.such in the action list: an "
            "extension that adds it may be off or not installed.");
  // Project names clash without regard to case, so "shop" is taken by Shop.
  EXPECT_EQ(use("Shop", "open-all", "plain", "shop"), "refused: There is already a project called \"shop\".");
  EXPECT_FALSE(std::filesystem::exists(folder)) << "a refusal makes nothing";

  // Parsed without exceptions, as a refusal is not JSON; the next line then stops the test. The
  // second call in its message is made only when that check fails.
  const Json used = Json::parse(use("Shop", "open-all", " plain "), nullptr, false);
  ASSERT_TRUE(used.is_object()) << use("Shop", "open-all", "plain");
  EXPECT_EQ(used["added"]["arrival"]["path"], folder.string());
  EXPECT_EQ(used["added"]["projects"]["projects"].back()["name"], "Garden");
  EXPECT_EQ(used["run"]["project"], "Garden");
  // The one step is an action the person does by hand, so the run waits for them from the start.
  EXPECT_EQ(used["run"]["state"], "byHand");
  const auto copy = project_recipe_folder(c.rig.context->data_folder, "Garden") / "open-all.md";
  EXPECT_EQ(used["run"]["file"], copy.string());
  // The copy has the same bytes as the recipe in Shop.
  EXPECT_EQ(testing::read_file(copy), "# Open all\n\n1. See every project — `projects.all`\n");

  // The new project already keeps that file: the copy is refused and no run starts, but the project stays.
  const std::size_t runs = read_runs(c.rig.context->data_folder).runs.size();
  // The file is put in Pond's recipe folder before there is a project of that name, so starting
  // the project succeeds and only the copying finds the name taken. Here the template is asked for
  // by its name, "Open all", and not by its file.
  testing::write_file(project_recipe_folder(c.rig.context->data_folder, "Pond") / "open-all.md", "# Mine\n");
  EXPECT_EQ(c.call("template_use", {{"name", "Pond"},
                                    {"folder", (c.rig.dir / "pond").string()},
                                    {"keep", "plain"},
                                    {"from", "Shop"},
                                    {"file", "Open all"}}),
            "refused: There is already a recipe kept as " +
                (project_recipe_folder(c.rig.context->data_folder, "Pond") / "open-all.md").string() +
                ": give this one another name.");
  // The project was made before the refusal and is still found, and the number of stored runs has
  // not changed.
  EXPECT_TRUE(find_project(c.rig.context->projects.get(), "Pond"));
  EXPECT_EQ(read_runs(c.rig.context->data_folder).runs.size(), runs);
}

// A run another program still carries (its note names a live process, here this test's own, with a
// step under way) is neither taken up nor resumed; once that process is gone it is the person's.
TEST(RecipeRuns, ARunALiveProgramCarriesIsLeftToIt) {
  testing::TempDir data;
  // Only the data folder is filled in, so these calls must do without sessions, events and
  // projects.
  const RecipeRunning running{.places = {.data_folder = data.path()}};
  const Recipe recipe{.name = "Twice", .steps = {{.words = "Look", .action = "board.read"}, {.action = "board.read"}}};
  {
    // The run is stored without a state, which leaves it at the default, running. No program has
    // in fact begun it; the note written below is what makes it look carried.
    std::lock_guard held(runs_lock());
    ASSERT_TRUE(save_runs(data.path(), {.runs = {ide::Run{.id = "r1", .recipe = recipe, .project = "Shop", .at = 1}}}));
  }
  // A process is known by its id together with its start time, so the note needs the true start
  // time of this test's process to count as live.
  const auto self = platform::read_process(static_cast<std::uint32_t>(::getpid()));
  ASSERT_TRUE(self);
  // The note is named after the run and holds the process id, its start time and the number of the
  // step under way, parted by spaces. A note such as "4242 900 2" says that process 4242, started
  // at 900, is at step 2.
  const auto note = data.path() / "recipes" / "runs-carried" / "r1.txt";
  testing::write_file(note, std::to_string(::getpid()) + " " + std::to_string(self->started) + " 2\n");

  // Neither call may touch the run while the note names a live process, so the stored state must
  // still be running and the resume is refused for that reason.
  recheck_waiting_runs(running);
  EXPECT_EQ(recover_interrupted_run(running, "r1"), std::nullopt);
  EXPECT_EQ(find_stored_run(data.path(), "r1")->state, RunState::running);
  EXPECT_EQ(resume_run(running, "r1", std::nullopt, std::nullopt).error(), "r1 is running.");

  // The same process id with another start time is another process: the program has ended.
  testing::write_file(note, std::to_string(::getpid()) + " " + std::to_string(self->started + 1) + " 2\n");
  // Now the run is taken up: it is stored as stopped and handed back.
  const auto taken = recover_interrupted_run(running, "r1");
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->state, RunState::stopped);
  // The recipe has two steps but there is one outcome, for the step the note named. No outcome is
  // made up for step 1, of which nothing was recorded.
  ASSERT_EQ(taken->outcomes.size(), 1u);
  EXPECT_EQ(taken->outcomes[0].outcome, "interrupted");
  EXPECT_EQ(taken->said,
            "Stopped at step 2: the program ended while it was under way, so it may be done in part or in whole. "
            "Resume from step 2 to take it again.");
  // The note goes once the run is taken up, so it cannot be counted as carried again.
  EXPECT_FALSE(std::filesystem::exists(note));
}

// A run record that cannot be read is never written away: a start copies the file as it was aside,
// past whatever stands at the copy's first name, before it writes the file without that record;
// when no copy can be made, the run is refused with the reason and the file stays as it was.
TEST(RecipeRuns, ARecordThatCannotBeReadIsWrittenAwayOnlyOnceItsCopyIsKept) {
  const Recipe recipe{.name = "Look", .steps = {{.words = "See every project", .action = "projects.all"}}};
  // place prepares the recipes folder before the start, and limited and started say under what
  // condition the run is asked for and whether it should begin.
  struct Case {
    std::string_view what;
    std::function<void(const std::filesystem::path& recipes)> place;
    bool limited = false;  // whether no file may grow past 64 KiB, a quarter of the spoilt record, meanwhile
    bool started = true;
  };
  const Case cases[] = {
      {"a link at the copy's name",
       [](const auto& recipes) {
         // The link points at a file that does not exist. A check that follows links would call
         // the name free, and writing there would create elsewhere.json through the link, which is
         // looked for at the end.
         std::filesystem::create_symlink(recipes / "elsewhere.json", recipes / "runs.json.unreadable");
       }},
      {"no room for the copy", [](const auto&) {}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir data;
    const RecipeRunning running{.places = {.data_folder = data.path()}};
    const std::filesystem::path recipes = data.path() / "recipes";
    // r2 names a state no run has, and is far larger than r1.
    ide::Run first{.id = "r1", .recipe = recipe, .project = "Shop", .state = RunState::done};
    // The second run differs from the first only in its id and its long text, so spoiling its
    // state is all that makes it unreadable.
    ide::Run second = first;
    second.id = "r2";
    // 256 KiB puts the file well over the 64 KiB limit, so in the limited case the copy cannot be
    // written whole.
    second.said = std::string(256 * 1024, 'x');
    ASSERT_TRUE(save_runs(data.path(), {.runs = {first, second}}));
    std::string text = testing::read_file(runs_file(data.path()));
    // Runs are written in order, so the last match is the state of r2. Replacing the first would
    // spoil r1 instead.
    const auto last_state = text.rfind("\"state\": \"done\"");
    ASSERT_NE(last_state, std::string::npos);
    // 15 is the length of "state": "done" with its quotes: 7 for the key, 2 for the colon and
    // space, 6 for the value.
    text.replace(last_state, 15, "\"state\": \"sleeping\"");
    testing::write_file(runs_file(data.path()), text);
    // This comes after the spoilt file is in place and before the start that has to deal with it.
    c.place(recipes);

    std::expected<ide::Run, std::string> run;
    {
      // The limit lasts only for this block, so the reads and checks that follow are made without
      // it. In the other case it stays empty and changes nothing.
      std::optional<testing::FileSizeLimit> limit;
      if (c.limited) limit.emplace(64 * 1024);
      run = start_recipe_run(running, "Shop", PersonRunner{}, "Ada", recipe, std::nullopt, 1, std::nullopt);
    }
    if (c.started) {
      ASSERT_TRUE(run) << run.error();
      // r2 could not be read, yet its id is not given out again: the new run is r3.
      EXPECT_EQ(run->id, "r3");
      // r1 and the new r3 are in the file; r2 is now only in the copy.
      const StoredRuns now = read_runs(data.path());
      ASSERT_EQ(now.runs.size(), 2u);
      EXPECT_EQ(now.runs[0], first);
      // The first name is taken by the link, so the copy goes to the next one, with a 2 in it.
      const std::filesystem::path copy = recipes / "runs-2.json.unreadable";
      // The comparison sits inside EXPECT_TRUE, so a failure does not print two texts of 256 KiB.
      EXPECT_TRUE(std::filesystem::exists(copy) && testing::read_file(copy) == text) << "no copy of the file as it was";
      EXPECT_TRUE(std::filesystem::is_symlink(recipes / "runs.json.unreadable"));
      // The link is still a link and nothing was written through it.
      EXPECT_FALSE(std::filesystem::exists(recipes / "elsewhere.json"));
      continue;
    }
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error(), runs_file(data.path()).string() +
                               " holds runs that could not be read, and the file as it was could not be copied aside "
                               "(File too large (os error 27)), so it is not written over.");
    // The file still has the spoilt record and no new run, byte for byte as before the start.
    EXPECT_TRUE(testing::read_file(runs_file(data.path())) == text) << "the file was written over";
    // A copy that was begun and then ran into the limit must not be left lying about, half
    // written, under any such name.
    for (const auto& entry : std::filesystem::directory_iterator(recipes))
      EXPECT_FALSE(entry.path().native().ends_with(".unreadable")) << entry.path();
  }
}

// The look at the waiting runs that start-up begins runs on a thread of its own and reads every
// store through the registry: it holds the registry until it is done, so a start-up that ends
// while it still runs (a test's, or a program's whose end stopped waiting) takes nothing down
// under it.
TEST(RecipeRuns, TheLookAtWaitingRunsHoldsTheRegistryItReadsUntilItIsDone) {
  testing::TempDir data;
  // The log is passed to the look by reference, so it has to outlive it; the wait near the end of
  // the test sees to that.
  EventLog events(data / "events.jsonl");
  auto states = std::make_shared<StateRegistry>();
  states->add(std::make_shared<Folders>(Folders{.data = data.path()}));
  // A weak pointer tells whether the registry is still alive without keeping it alive itself.
  const std::weak_ptr<StateRegistry> registry = states;
  {
    // The lock must be taken before the look is started. Otherwise the look could finish and let
    // the registry go before the check below, which would then fail without cause.
    const std::lock_guard held(runs_lock());  // the look waits here, its reading begun
    watch_waiting_runs(states, events);
    // This drops the test's own hold, so whatever keeps the registry alive after it is the look.
    states.reset();  // the start-up ends
    EXPECT_FALSE(registry.expired()) << "the registry went while the look still read it";
  }
  // The lock has been let go by now, which the look needs in order to finish; waiting inside the
  // block would run out the 30 seconds.
  ASSERT_TRUE(runtime::detached_work().wait_for_none(std::chrono::seconds(30)));
  EXPECT_TRUE(registry.expired()) << "the look let it go when it was done";
}

}  // namespace
}  // namespace morvik::ide
