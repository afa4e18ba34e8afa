/*
 * Answers an agent's list_recipes and run_recipe calls, and lets a caller run a built-in tool in a
 * session's name and get plain text back. Both tool bodies take one path: a json codec decodes the
 * arguments, the session's scope settles the project, and the recipe functions do the work on the
 * states that recipe_running gathers. A run that was looked up, resumed or started is reported by
 * the same status line, so agents read one wording. Refusals from the layers below are passed up
 * as they are. Nothing is kept here between calls except the two codecs.
 */
#include "ide/mcp/recipe_tools.hpp"

#include <algorithm>

#include "common/json/value.hpp"
#include "ide/mcp/tool_bodies.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/recipes/recipe_format.hpp"
#include "ide/recipes/recipe_runs.hpp"

namespace morvik::ide {

// Items of another type are skipped, so an answer made only of those gives an empty text and not a
// refusal.
std::expected<std::string, std::string> builtin_tool_text(const StateRegistry& states, const Session& caller,
                                                          std::string_view tool, const json::Value& arguments) {
  auto items = run_builtin_tool(states, caller, tool, arguments);
  if (!items) return std::unexpected(std::move(items.error()));
  std::string text;
  for (const ContentItem& item : *items) {
    if (item.type != "text") continue;
    // The line feed goes in only once there is text before it: "a", an item of another type, then
    // "b" gives "a\nb" with no blank line for the skipped one.
    if (!text.empty()) text += '\n';
    text += item.text;
  }
  return text;
}

namespace tool_bodies {
namespace {

// `run` wins: when it is given, `project` is not looked at.
struct ListRecipesArgs {
  std::optional<std::string> run;
  std::optional<std::string> project;
};

// The Tag parameter serves only to pick the overload for this type. The codec is built on the
// first call and lives until the program ends, so the returned reference stays good.
const json::Record<ListRecipesArgs>& json_codec(json::Tag<ListRecipesArgs>) {
  static const auto codec = tool_arguments<ListRecipesArgs>("ListRecipesArgs")
                                .field("run", &ListRecipesArgs::run, k_text | json::optional)
                                .field("project", &ListRecipesArgs::project, k_text | json::optional);
  return codec;
}

// `resume` wins over `project`, `text` and `recipe`. Without it, `text` wins over `recipe`, which
// then only labels the run.
struct RunRecipeArgs {
  std::optional<std::string> resume;
  std::optional<std::uint64_t> from;
  std::optional<std::string> project;
  std::optional<std::string> text;  // taken as sent, even empty
  std::optional<std::string> recipe;
};

const json::Record<RunRecipeArgs>& json_codec(json::Tag<RunRecipeArgs>) {
  static const auto codec = tool_arguments<RunRecipeArgs>("RunRecipeArgs")
                                .field("resume", &RunRecipeArgs::resume, k_text | json::optional)
                                .field("from", &RunRecipeArgs::from, json::lenient | json::optional)
                                .field("project", &RunRecipeArgs::project, k_text | json::optional)
                                .field("text", &RunRecipeArgs::text, json::lenient | json::optional)
                                .field("recipe", &RunRecipeArgs::recipe, k_text | json::optional);
  return codec;
}

// The line starts with its own line feed so that callers can append it straight to an answer.
std::string step_line(const CheckedStep& step) {
  std::string line = "\n" + std::to_string(step.n) + ". " + step.words + " (`" + step.action + "`)";
  if (step.how == StepHow::proposes) line += " — offers a decision for the person to record";
  if (step.how == StepHow::by_hand) line += " — the person does it by hand: " + step.hand.value_or("");
  return line;
}

Answer list_recipes_body(const ListRecipesArgs& args, const ToolCallContext& call) {
  const RecipeRunning running = recipe_running(call.states);
  if (args.run) {
    const auto run = find_stored_run(running.places.data_folder, *args.run);
    if (!run) return std::unexpected("There is no run " + *args.run + ".");
    // The scope is held in a variable because begin and end must come from the same container. The
    // run was found by its id alone, so its project has to be checked before its status is told.
    const auto scope = call.scope();
    if (std::none_of(scope.begin(), scope.end(), [&](const Project& p) { return p.name == run->project; }))
      return std::unexpected(*args.run + " belongs to a project this session is not part of.");
    return run_status_line(*run);
  }
  auto project = session_project(call.scope(), args.project);
  if (!project) return std::unexpected(std::move(project.error()));
  // The full name picks the listing function of morvik::ide, not the tool of the same name in
  // tool_bodies.
  auto entries = ::morvik::ide::list_recipes(running.places, project->name);
  if (!entries) return std::unexpected(std::move(entries.error()));
  if (entries->empty())
    return project->name +
           " keeps no recipes yet. The person saves one from what was just done (the palette: Save as recipe…), or one "
           "is shared as a file in a repository's .morvik/recipes/.";
  std::string answer = project->name + "'s recipes:";
  for (const RecipeEntry& entry : *entries) {
    const std::string place = entry.repository ? "shared in " + *entry.repository : "kept for the project";
    answer += "\n\n“" + entry.name + "” (" + place + "; " + entry.file + ")";
    if (!entry.about.empty()) answer += "\n" + entry.about;
    for (const CheckedStep& step : entry.steps) answer += step_line(step);
    // A recipe with problems is still listed with its steps, so the agent can see what keeps it
    // from running.
    for (const std::string& problem : entry.problems) answer += "\nCannot run: " + problem;
  }
  return answer;
}

Answer run_recipe_body(const RunRecipeArgs& args, const ToolCallContext& call) {
  const RecipeRunning running = recipe_running(call.states);
  // A filled optional says that a session is asking, which lets resume_run refuse a run started by
  // someone else. The person's own resume passes nullopt.
  const std::optional<Session> caller = call.caller;
  // `from` is handed on even when absent, so resume_run chooses the step itself; it must not be
  // defaulted to 1 here as it is for a new run.
  if (args.resume) {
    auto resumed = resume_run(running, *args.resume, args.from, caller);
    if (!resumed) return std::unexpected(std::move(resumed.error()));
    return run_status_line(*resumed);
  }
  auto project = session_project(call.scope(), args.project);
  if (!project) return std::unexpected(std::move(project.error()));
  std::optional<std::string> file;
  // This starts out holding an empty Recipe, not an error. Both branches below must assign it or
  // return before it is tested.
  std::expected<Recipe, std::string> recipe;
  // Tests whether `text` was sent, not whether it has content: an empty one goes to the parser and
  // is refused for want of a heading, instead of falling back to `recipe`.
  if (args.text) {
    recipe = parse_recipe(*args.text);
    file = args.recipe;
  } else {
    if (!args.recipe)
      return std::unexpected(
          std::string("Name the recipe (`recipe`; list_recipes lists them), or give its whole text (`text`)."));
    auto entry = find_recipe(running.places, project->name, *args.recipe);
    if (!entry) return std::unexpected(std::move(entry.error()));
    recipe = read_listed_recipe(*entry);
    file = entry->file;
  }
  if (!recipe) return std::unexpected(std::move(recipe.error()));
  // Steps count from 1, so a call without `from` begins at the first. With one step, `from` 2 is
  // refused: "has steps 1 to 1; there is no step 2".
  auto started =
      start_recipe_run(running, project->name, SessionRunner{call.caller.id, call.caller.label}, call.caller.label,
                       std::move(*recipe), std::move(file), args.from.value_or(1), caller);
  if (!started) return std::unexpected(std::move(started.error()));
  return run_status_line(*started);
}

}  // namespace

Answer list_recipes(const ToolCallContext& call) { return with_arguments(call, list_recipes_body); }
Answer run_recipe(const ToolCallContext& call) { return with_arguments(call, run_recipe_body); }

}  // namespace tool_bodies
}  // namespace morvik::ide
