/*
 * Tests how extension actions enter the registry and how the program's own actions are explained.
 * One good action goes in first; variants of a second are then each refused with an exact text,
 * and at the end the entry count and the listener count must still be one. Some variants clash
 * with that first action and others with the built-in catalogue.
 */
#include "ide/actions/actions_registry.hpp"

#include <gtest/gtest.h>

#include "ide/actions/action_runs.hpp"

namespace morvik::ide {
namespace {

// Builds a record that passes every rule, with both doors open and a tool, so that a case below
// has to spoil only one thing.
extensions::ExtensionActionRecord tooled(std::string id, std::string tool) {
  extensions::ExtensionActionRecord r;
  r.id = std::move(id);
  r.extension = "pub.tools";
  r.plain = "Sync";
  r.hand = extensions::DoorOpen{"the palette"};
  r.talk = extensions::DoorOpen{"its tool"};
  r.tool = nlohmann::ordered_json{{"name", std::move(tool)}, {"description", "Syncs the board."}};
  return r;
}

TEST(ActionsRegistry, AnActionEntersOnlyWhenItKeepsEveryRuleAndNeverTwice) {
  ActionRuns runs;
  int told = 0;
  (*runs.listeners.lock())->push_back([&] { ++told; });
  // `check_action` returns the problem, so false means the action went in. The runner is left
  // empty because entering an action never calls it.
  ASSERT_FALSE(check_action(runs.registry, runs, {tooled("pub.tools.sync", "sync_board"), {}}));
  ASSERT_EQ(told, 1);

  using Change = std::function<void(extensions::ExtensionActionRecord&)>;
  // Each change breaks one rule of an otherwise good record, which ties the refusal to that rule.
  // The blank texts include U+3000, the ideographic space, so trimming must know Unicode white
  // space and not just ASCII. "sync_board" is taken by the first action, "project_map" by the
  // catalogue.
  const std::pair<Change, std::string> cases[] = {
      {[](auto& r) { r.plain = " "; }, "An action needs an id and a plain name."},
      {[](auto& r) { r.extension.clear(); }, "pub.tools.push must say which extension it is from."},
      {[](auto& r) { r.extension = " \t"; }, "pub.tools.push must say which extension it is from."},
      {[](auto& r) { r.hand = extensions::DoorNever{""}; },
       "pub.tools.push's hand door says nothing: say where it is, or why there is none."},
      {[](auto& r) { r.tool.reset(); }, "pub.tools.push has an open talk door but no tool."},
      {[](auto& r) { r.talk = extensions::DoorNever{"by hand"}; },
       "pub.tools.push has a tool (push_board) but says its talk door is closed."},
      {[](auto& r) { (*r.tool)["name"] = "Push"; },
       "The tool \"Push\" may use only lower-case letters, digits and underscores, beginning with a letter."},
      {[](auto& r) { (*r.tool)["description"] = ""; },
       "The tool push_board must say what it does, so an agent knows when to use it."},
      {[](auto& r) { (*r.tool)["description"] = " \n\t\u3000"; },
       "The tool push_board must say what it does, so an agent knows when to use it."},
      {[](auto& r) { (*r.tool)["description"] = 7; },
       "The tool push_board must say what it does, so an agent knows when to use it."},
      {[](auto& r) { r.id = "pub.tools.sync"; }, "There is already an action pub.tools.sync."},
      {[](auto& r) { r.id = "project.map"; }, "There is already an action project.map."},
      {[](auto& r) { (*r.tool)["name"] = "sync_board"; }, "There is already a tool called sync_board."},
      {[](auto& r) { (*r.tool)["name"] = "project_map"; }, "There is already a tool called project_map."},
  };
  for (const auto& [change, refusal] : cases) {
    // Made anew for each case, so one change does not carry over into the next.
    auto record = tooled("pub.tools.push", "push_board");
    change(record);
    // An optional without a value never equals a string, so a variant that is wrongly accepted
    // fails here too.
    EXPECT_EQ(check_action(runs.registry, runs, {record, {}}), refusal);
  }
  EXPECT_EQ((*runs.registry.entries.lock())->size(), 1u);
  EXPECT_EQ(told, 1) << "a refused action tells nobody";
}

TEST(ActionsRegistry, TheDesktopProgramsOwnActionsAreExplainedNeverRun) {
  EXPECT_EQ(explain_ide_action("no.such", false), "There is no action no.such.");
  EXPECT_EQ(explain_ide_action("recipe.run", true), "This is the IDE's own Run a recipe: call run_recipe for it.");
  // Without a calling session (the person, from the window) the answer says where in the window it is done.
  EXPECT_EQ(explain_ide_action("recipe.run", false),
            "This is the IDE's own \"Run a recipe\", which is done in the window: the palette: Run recipe…; Settings "
            "› Recipes: Run — each step at your permission level, what only you can do left for your hand.");
  // Asked for a session like "recipe.run" above, but this action has no tool to call, so the
  // answer is where the person does it in the window.
  EXPECT_EQ(explain_ide_action("project.start", true),
            "This is the IDE's own \"Start a project from an idea\", which is done in the window: + New project › "
            "From an idea: what you want first; where it lives asked last, with the Morvik folder in your home "
            "suggested.");
}

}  // namespace
}  // namespace morvik::ide
