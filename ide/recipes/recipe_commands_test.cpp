// The interface's commands over recipes and actions, called through the command table over two
// projects over real git repositories: running an extension's action by hand, and
// starting a project from a template.
#include "ide/recipes/recipe_commands.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ide/actions/action_catalog.hpp"
#include "ide/actions/action_runs.hpp"
#include "ide/command/registry.hpp"
#include "ide/mcp/tool_rig_test.hpp"
#include "ide/recipes/recipe_format.hpp"
#include "ide/state/events.hpp"

namespace morvik::ide {
namespace {

using Json = nlohmann::ordered_json;

struct Commands {
  Commands() {
    rig.projects_context->store = rig.context->projects;
    rig.projects_context->data_folder = rig.context->data_folder;
    states->add(runs);
    register_recipe_commands(commands);
  }
  // The answer's JSON text, or "refused: " and the refusal.
  std::string call(std::string_view name, const Json& args = Json::object()) {
    auto answer = commands.call(name, args.dump(), ctx);
    return answer ? *answer : "refused: " + answer.error();
  }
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

  ToolRig rig;
  std::shared_ptr<ActionRuns> runs = std::make_shared<ActionRuns>();
  std::shared_ptr<StateRegistry> states = rig.states();
  CommandList commands;
  CommandContext ctx{"main", states, std::make_shared<Emitter>(), nullptr};
};

// An extension's action with a runner that answers what it was given.
RegistryAction echoing(std::string id, extensions::Door hand) {
  extensions::ExtensionActionRecord record{.hand = std::move(hand),
                                           .talk = extensions::DoorNever{"not for agents"},
                                           .id = std::move(id),
                                           .extension = "pub.tidy",
                                           .plain = "Sweep the floor",
                                           .gate = extensions::Gate::person_only};
  return {record,
          [](const std::optional<extensions::SessionRef>& session,
             const nlohmann::ordered_json& arguments) -> std::expected<std::string, std::string> {
            if (arguments.contains("fail")) return std::unexpected(std::string("The broom broke."));
            return (session ? "session " : "person ") + arguments.dump();
          }};
}

TEST(ActionCommands, RunCarriesOutAnExtensionsActionByHandOnly) {
  Commands c;
  ASSERT_FALSE(check_action(c.runs->registry, *c.runs, echoing("pub.tidy.sweep", extensions::DoorOpen{"the palette"})));
  ASSERT_FALSE(check_action(c.runs->registry, *c.runs, echoing("pub.tidy.mop", extensions::DoorNever{"agents only"})));

  struct Case {
    Json args;
    std::string answer;
  };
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
  ASSERT_EQ(listed.size(), action_catalog().size() + 2);
  EXPECT_EQ(listed.back().dump(),
            R"({"id":"pub.tidy.mop","plain":"Sweep the floor","exact":"pub.tidy.mop",)"
            R"("hand":{"state":"never","note":"agents only"},"talk":{"state":"never","note":"not for agents"},)"
            R"("tool":null,"gate":"personOnly","palette":[],"from":"pub.tidy"})");
}

TEST(TemplateCommands, ARunnableRecipeStartsANewProjectWithItsOwnCopyAndARun) {
  Commands c;
  const auto folder = c.rig.dir / "garden";
  // An all-by-hand recipe Shop keeps, and one the blog shares that cannot run.
  testing::write_file(project_recipe_folder(c.rig.context->data_folder, "Shop") / "open-all.md",
                      "# Open all\n\n1. See every project — `projects.all`\n");
  testing::write_file(shared_recipe_folder(c.rig.blog_path.string()) / "broken.md", "# Broken\n\n1. `no.such`\n");

  const Json templates = c.json("templates_list");
  ASSERT_EQ(templates.size(), 1u) << templates.dump();
  EXPECT_EQ(templates[0]["project"], "Shop");
  EXPECT_EQ(templates[0]["kept"]["name"], "Open all");

  const auto use = [&](std::string from, std::string file, std::string keep, std::string name = "Garden") {
    return c.call("template_use",
                  {{"name", name}, {"folder", folder.string()}, {"keep", keep}, {"from", from}, {"file", file}});
  };
  EXPECT_EQ(use("Shop", "open-all", " Plain "),
            "refused: \"Plain\" is not a choice for a folder with no history: a private history (private), or a "
            "plain folder (plain).");
  EXPECT_EQ(use("Blog", "broken", "plain"),
            "refused: “Broken” cannot run as it is: Step 1: There is no action no.such in the action list: an "
            "extension that adds it may be off or not installed.");
  EXPECT_EQ(use("Shop", "open-all", "plain", "shop"), "refused: There is already a project called \"shop\".");
  EXPECT_FALSE(std::filesystem::exists(folder)) << "a refusal makes nothing";

  const Json used = Json::parse(use("Shop", "open-all", " plain "), nullptr, false);
  ASSERT_TRUE(used.is_object()) << use("Shop", "open-all", "plain");
  EXPECT_EQ(used["added"]["arrival"]["path"], folder.string());
  EXPECT_EQ(used["added"]["projects"]["projects"].back()["name"], "Garden");
  EXPECT_EQ(used["run"]["project"], "Garden");
  EXPECT_EQ(used["run"]["state"], "byHand");
  const auto copy = project_recipe_folder(c.rig.context->data_folder, "Garden") / "open-all.md";
  EXPECT_EQ(used["run"]["file"], copy.string());
  EXPECT_EQ(testing::read_file(copy), "# Open all\n\n1. See every project — `projects.all`\n");

  // The new project already keeps that file: the copy is refused and no run starts, but the project stays.
  const std::size_t runs = read_runs(c.rig.context->data_folder).runs.size();
  testing::write_file(project_recipe_folder(c.rig.context->data_folder, "Pond") / "open-all.md", "# Mine\n");
  EXPECT_EQ(c.call("template_use", {{"name", "Pond"},
                                    {"folder", (c.rig.dir / "pond").string()},
                                    {"keep", "plain"},
                                    {"from", "Shop"},
                                    {"file", "Open all"}}),
            "refused: There is already a recipe kept as " +
                (project_recipe_folder(c.rig.context->data_folder, "Pond") / "open-all.md").string() +
                ": give this one another name.");
  EXPECT_TRUE(find_project(c.rig.context->projects.get(), "Pond"));
  EXPECT_EQ(read_runs(c.rig.context->data_folder).runs.size(), runs);
}

}  // namespace
}  // namespace morvik::ide
