/*
 * Answers the interface's calls about recipes, runs, actions and templates, with one function
 * behind each command name. A call's JSON is read into an argument struct through its json_codec,
 * the function fetches the shared stores from the CommandContext, and the answer goes back either
 * as a value or as the text of a refusal. Most of the work on recipes and runs is handed on to the
 * functions that find, save and start them; what is shaped here is the list of recent steps, the
 * joined list of actions and the order of work in template_use.
 */
#include "ide/recipes/recipe_commands.hpp"

#include <algorithm>

#include "common/fs/paths.hpp"
#include "common/json/nlohmann.hpp"
#include "common/json/read.hpp"
#include "common/json/write.hpp"
#include "common/text/unicode.hpp"
#include "ide/actions/action_catalog.hpp"
#include "ide/actions/action_runs.hpp"
#include "ide/command/project_args.hpp"
#include "ide/command/registry.hpp"
#include "ide/events/event_log.hpp"
#include "ide/projects/person.hpp"
#include "ide/projects/project_start.hpp"
#include "ide/projects/projects_context.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/projects/repository_states.hpp"
#include "ide/recipes/recipe_format.hpp"
#include "ide/recipes/recipe_saving.hpp"

namespace morvik::ide {
namespace {

// The error side is a whole sentence for the person, so a refusal from a deeper call can be moved
// up unchanged.
template <class T>
using Answer = std::expected<T, std::string>;

constexpr std::size_t k_recent_steps = 40;

// from is the step to begin at, counted from 1; recipes_run takes an absent one as 1.
struct RunArgs {
  std::string project;
  std::string file;
  std::optional<std::uint64_t> from;
};
const json::Record<RunArgs>& json_codec(json::Tag<RunArgs>) {
  static const auto codec = json::record<RunArgs>("RunArgs")
                                .field("project", &RunArgs::project)
                                .field("file", &RunArgs::file)
                                .field("from", &RunArgs::from, json::optional);
  return codec;
}

// An absent from is handed on as absent, not turned into 1 as for a new run, so resume_run decides
// where to go on.
struct ResumeArgs {
  std::string id;
  std::optional<std::uint64_t> from;
};
const json::Record<ResumeArgs>& json_codec(json::Tag<ResumeArgs>) {
  static const auto codec = json::record<ResumeArgs>("ResumeArgs")
                                .field("id", &ResumeArgs::id)
                                .field("from", &ResumeArgs::from, json::optional);
  return codec;
}

// The recipe comes already in parts. A repository asks for the recipe to be shared there; without
// one it is kept in the project's own recipe folder.
struct SaveArgs {
  std::string project;
  Recipe recipe;
  std::optional<std::string> repository;
};
const json::Record<SaveArgs>& json_codec(json::Tag<SaveArgs>) {
  static const auto codec = json::record<SaveArgs>("SaveArgs")
                                .field("project", &SaveArgs::project)
                                .field("recipe", &SaveArgs::recipe)
                                .field("repository", &SaveArgs::repository, json::optional);
  return codec;
}

// The same save as SaveArgs, but the recipe is the text of a recipe file and has still to be
// parsed.
struct SaveTextArgs {
  std::string project;
  std::string text;
  std::optional<std::string> repository;
};
const json::Record<SaveTextArgs>& json_codec(json::Tag<SaveTextArgs>) {
  static const auto codec = json::record<SaveTextArgs>("SaveTextArgs")
                                .field("project", &SaveTextArgs::project)
                                .field("text", &SaveTextArgs::text)
                                .field("repository", &SaveTextArgs::repository, json::optional);
  return codec;
}

struct RunActionArgs {
  std::string id;
  nlohmann::ordered_json arguments;  // null when absent: the action runs with an empty object
};
const json::Record<RunActionArgs>& json_codec(json::Tag<RunActionArgs>) {
  static const auto codec = json::record<RunActionArgs>("RunActionArgs")
                                .field("id", &RunActionArgs::id)
                                .field("arguments", &RunActionArgs::arguments, json::optional);
  return codec;
}

// Recipes of several projects share one list, so each entry carries the project it came from.
// template_use needs that name back as its from.
struct TemplateEntry {
  std::string project;
  RecipeEntry kept;
};
const json::Record<TemplateEntry>& json_codec(json::Tag<TemplateEntry>) {
  static const auto codec = json::record<TemplateEntry>("TemplateEntry")
                                .field("project", &TemplateEntry::project)
                                .field("kept", &TemplateEntry::kept);
  return codec;
}

// name, folder and keep describe the project to be made; from and file say which project's recipe
// is the template. keep is a word that read_keep_choice must accept, such as private or plain.
struct TemplateUseArgs {
  std::string name;
  std::optional<std::string> folder;
  std::string keep;
  std::string from;
  std::string file;
};
const json::Record<TemplateUseArgs>& json_codec(json::Tag<TemplateUseArgs>) {
  static const auto codec = json::record<TemplateUseArgs>("TemplateUseArgs")
                                .field("name", &TemplateUseArgs::name)
                                .field("folder", &TemplateUseArgs::folder, json::optional)
                                .field("keep", &TemplateUseArgs::keep)
                                .field("from", &TemplateUseArgs::from)
                                .field("file", &TemplateUseArgs::file);
  return codec;
}

// Both halves of one answer: the projects with what arrived, and the run that was started in the
// new one.
struct TemplateUse {
  ProjectsAndArrival added;
  Run run;
};
const json::Record<TemplateUse>& json_codec(json::Tag<TemplateUse>) {
  static const auto codec =
      json::record<TemplateUse>("TemplateUse").field("added", &TemplateUse::added).field("run", &TemplateUse::run);
  return codec;
}

// What the payload of an "acted" event says.
struct Acted {
  std::string action;
  std::optional<std::string> tool;
  json::Raw arguments;
  std::string outcome;
};
// Only tool may be absent. A payload without arguments or without outcome does not read, and
// recipes_recent then passes over that event.
const json::Record<Acted>& json_codec(json::Tag<Acted>) {
  static const auto codec = json::record<Acted>("Acted")
                                .field("action", &Acted::action)
                                .field("tool", &Acted::tool, json::optional)
                                .field("arguments", &Acted::arguments)
                                .field("outcome", &Acted::outcome)
                                .array_form();
  return codec;
}

// One recorded act in the shape of a recipe step, so that its words, action and arguments can be
// taken over into a recipe.
struct RecentStep {
  std::uint64_t at = 0;
  std::string who;
  bool yours = true;
  std::string summary;
  RecipeStep step;
  std::string outcome;
};
const json::Record<RecentStep>& json_codec(json::Tag<RecentStep>) {
  static const auto codec = json::record<RecentStep>("RecentStep")
                                .field("at", &RecentStep::at)
                                .field("who", &RecentStep::who)
                                .field("yours", &RecentStep::yours)
                                .field("summary", &RecentStep::summary)
                                .field("step", &RecentStep::step)
                                .field("outcome", &RecentStep::outcome);
  return codec;
}

// The whole listing of actions, already written: the catalogue's, then the extensions'.
struct ActionsListing {
  json::Raw listing;
};
// A newtype is written as its one field, so the interface gets the bare array and not an object
// with a listing key.
const json::Newtype<ActionsListing, json::Raw>& json_codec(json::Tag<ActionsListing>) {
  static const auto codec = json::newtype(&ActionsListing::listing);
  return codec;
}

Answer<std::vector<RecipeEntry>> recipes_list(const ProjectArgs& a, CommandContext& ctx) {
  return list_recipes(recipe_running(ctx.states()).places, a.project);
}

// Finds the entry, reads its recipe and starts the run as the person. A failure in either of the
// first two steps returns before any run is started.
Answer<Run> recipes_run(const RunArgs& a, CommandContext& ctx) {
  const RecipeRunning running = recipe_running(ctx.states());
  auto entry = find_recipe(running.places, a.project, a.file);
  if (!entry) return std::unexpected(std::move(entry.error()));
  auto recipe = read_listed_recipe(*entry);
  if (!recipe) return std::unexpected(std::move(recipe.error()));
  // The run is given the file of the entry that was found, not the text the caller asked with,
  // since a recipe may also be asked for by its name.
  return start_recipe_run(running, a.project, PersonRunner{}, person_name(running.places.data_folder),
                          std::move(*recipe), entry->file, a.from.value_or(1), std::nullopt);
}

Answer<Run> recipes_resume(const ResumeArgs& a, CommandContext& ctx) {
  return resume_run(recipe_running(ctx.states()), a.id, a.from, std::nullopt);
}

Answer<std::vector<Run>> recipes_runs(const ProjectArgs& a, CommandContext& ctx) {
  const RecipeRunning running = recipe_running(ctx.states());
  std::vector<Run> runs;
  {
    // The lock covers the reading of the stored runs and is let go before the order is turned
    // round.
    std::lock_guard held(runs_lock());
    // The loop keeps the value read_runs returns alive until it ends, so the matching runs can be
    // moved out instead of copied.
    for (Run& run : read_runs(running.places.data_folder).runs)
      if (run.project == a.project) runs.push_back(std::move(run));
  }
  // The stored order is turned round, so the run stored last comes first.
  std::reverse(runs.begin(), runs.end());
  return runs;
}

// The plain words of an action: the catalogue's, an extension's, or its id.
std::string plain_words(ActionsRegistry* registry, const std::string& id) {
  // The catalogue is asked first, so its words win if an extension's action has the same id.
  if (const auto row = action_by_id(id)) return std::string(row->plain);
  // The registry may be null; an action the catalogue does not know then keeps its id as its
  // words.
  if (registry)
    if (const auto entry = find_action(*registry, id)) return entry->record.plain;
  return id;
}

// Turns the project's "acted" events into steps, oldest first. It filters the events by project,
// passes over those it cannot read, works out who did each one, and cuts the list to the newest
// k_recent_steps at the end.
Answer<std::vector<RecentStep>> recipes_recent(const ProjectArgs& a, CommandContext& ctx) {
  const RecipeRunning running = recipe_running(ctx.states());
  auto project = find_project(running.places.projects, a.project);
  if (!project) return std::unexpected(std::move(project.error()));
  // Without a session store the list is empty, and an act that names a session then counts as not
  // the person's.
  const std::vector<Session> sessions =
      running.sessions ? sessions_snapshot(*running.sessions) : std::vector<Session>{};
  // Having no event log gives an empty list, not a refusal. The project is looked up before this,
  // so an unknown name is still refused.
  if (!running.events) return std::vector<RecentStep>{};
  // An event belongs to the project when it names it, or when it names the folder of one of its
  // repositories. Paths are compared by same_path_key and not as text, so /work/shop/ also matches
  // /work/shop.
  const auto ours = [&](const Event& event) {
    if (event.project == project->name) return true;
    if (!event.repository) return false;
    return std::any_of(project->repositories.begin(), project->repositories.end(),
                       [&](const Repository& r) { return fs::same_path_key(r.path, *event.repository); });
  };
  std::vector<RecentStep> steps;
  // Starting from 0 goes through the whole log, because the newest forty can only be told once the
  // filters below have run.
  for (const Event& event : events_since(*running.events, 0, ours)) {
    if (event.kind != "acted" || !event.payload) continue;
    auto acted = json::read_text<Acted>(*event.payload);
    if (!acted) continue;
    // An act with no session was done by the person in the window. An act of a session is the
    // person's only if that session is still known and is a terminal; a session that has gone
    // cannot be checked, so it counts as somebody else's.
    bool yours = true;
    if (event.session) {
      const auto it =
          std::find_if(sessions.begin(), sessions.end(), [&](const Session& s) { return s.id == *event.session; });
      yours = it != sessions.end() && it->role == SessionRole::terminal;
    }
    // who takes the first name there is: the event's by, then its session label, then "You". An
    // event with by "Ada" shows Ada even when it also has a label.
    steps.push_back(RecentStep{.at = event.at,
                               .who = event.by      ? *event.by
                                      : event.label ? *event.label
                                                    : "You",
                               .yours = yours,
                               .summary = event.summary,
                               .step = {.words = plain_words(running.places.registry, acted->action),
                                        .action = acted->action,
                                        .arguments = acted->arguments},
                               .outcome = acted->outcome});
  }
  // The oldest are at the front and are the ones to go: of 45 steps the first 5 are erased and 40
  // stay. The size test keeps the subtraction from reaching before begin.
  if (steps.size() > k_recent_steps) steps.erase(steps.begin(), steps.end() - k_recent_steps);
  return steps;
}

Answer<RecipeEntry> recipes_save(const SaveArgs& a, CommandContext& ctx) {
  return save_recipe(recipe_running(ctx.states()), a.project, a.recipe, a.repository);
}

// The text is parsed first, so one that is no recipe is refused with the parser's reason and
// nothing is saved. From there on it is the same save as recipes_save.
Answer<RecipeEntry> recipes_save_text(const SaveTextArgs& a, CommandContext& ctx) {
  auto recipe = parse_recipe(a.text);
  if (!recipe) return std::unexpected(std::move(recipe.error()));
  return save_recipe(recipe_running(ctx.states()), a.project, *recipe, a.repository);
}

// Joins the extensions' actions onto the catalogue's JSON as text, without parsing it again. Each
// object written here has to use the same keys as the catalogue's entries, since the interface
// reads them all from one array.
Answer<ActionsListing> actions_list(CommandContext& ctx) {
  std::string text = listed_catalog_json();
  const auto runs = ctx.state<ActionRuns>();
  std::vector<RegistryAction> extension_actions;
  // The entries are copied under the lock, so the writing below runs without it. A lock that
  // cannot be had leaves only the catalogue's actions.
  if (runs)
    if (auto entries = runs->registry.entries.lock()) extension_actions = **entries;
  if (extension_actions.empty()) return ActionsListing{json::Raw{std::move(text)}};
  // Takes off the closing bracket so that more entries can follow: "[a]" becomes "[a", then
  // "[a,b", and gets its bracket back after the loop. This relies on the text ending in that
  // bracket and on the catalogue having at least one entry, because a comma goes before each one
  // added.
  text.pop_back();
  for (const RegistryAction& action : extension_actions) {
    const auto& r = action.record;
    json::Writer w;
    w.begin_object();
    w.key("id");
    w.string(r.id);
    w.key("plain");
    w.string(r.plain);
    // An extension's action has no other exact name, so its id is given twice.
    w.key("exact");
    w.string(r.id);
    // Both doors are written by the same steps. The pairs hold pointers, so the doors are not
    // copied.
    for (const auto& [key, door] : {std::pair{"hand", &r.hand}, std::pair{"talk", &r.talk}}) {
      w.key(key);
      w.begin_object();
      w.key("state");
      w.string(door_open(*door) ? "open" : "never");
      w.key("note");
      w.string(door_note(*door));
      w.end_object();
    }
    w.key("tool");
    // The empty iterator only fills the place when there is no tool. r.tool is tested again before
    // the comparison, because an iterator that belongs to no container must not be compared with
    // end(). A tool whose name is absent or is not a string is written as null.
    const auto name = r.tool ? r.tool->find("name") : nlohmann::ordered_json::const_iterator{};
    if (r.tool && name != r.tool->end() && name->is_string())
      w.string(name->get<std::string>());
    else
      w.null();
    w.key("gate");
    // The cast carries over the number alone, so the extensions' gate and ActionGate must keep
    // their members in the same order. A member added to one of them needs its match at the same
    // place in the other.
    w.string(gate_word(static_cast<ActionGate>(r.gate)));
    w.key("palette");
    w.begin_array();
    for (const std::string& phrasing : r.palette) w.string(phrasing);
    w.end_array();
    w.key("from");
    w.string(r.extension);
    w.end_object();
    text += ',';
    text += w.text();
  }
  text += ']';
  return ActionsListing{json::Raw{std::move(text)}};
}

// Carries out an extension's action by the person's hand, with no calling session.
Answer<std::string> actions_run(const RunActionArgs& a, CommandContext& ctx) {
  const auto runs = ctx.state<ActionRuns>();
  // An absent ActionRuns and an unknown id both end as no action, and the lines below sort out
  // which refusal to give.
  const auto action = runs ? find_action(runs->registry, a.id) : std::nullopt;
  if (!action) {
    // An id from the catalogue does exist, so it gets a refusal of its own instead of being called
    // unknown.
    if (action_by_id(a.id)) return std::unexpected(a.id + " is one of the IDE's own actions; the window does it.");
    return std::unexpected("There is no action " + a.id + ".");
  }
  // The hand door is looked at before the runner is touched, so an action meant only for agents
  // does nothing here, and the refusal gives the door's own note as the reason.
  if (!door_open(action->record.hand))
    return std::unexpected(action->record.plain + " has no hand door: " + std::string(door_note(action->record.hand)));
  // Absent arguments and an explicit null both reach the runner as {}, so a runner need not handle
  // null from here.
  return action->runner(std::nullopt, a.arguments.is_null() ? nlohmann::ordered_json::object() : a.arguments);
}

// Every recipe that can run as it is, of every project in list order: each project's own first,
// then its repositories'.
Answer<std::vector<TemplateEntry>> templates_list(CommandContext& ctx) {
  const RecipeRunning running = recipe_running(ctx.states());
  if (!running.places.projects) return std::unexpected(std::string(k_project_list_unavailable));
  auto projects = running.places.projects->projects_snapshot();
  if (!projects) return std::unexpected(std::move(projects.error()));
  std::vector<TemplateEntry> templates;
  for (const Project& project : *projects) {
    auto entries = list_recipes(running.places, project.name);
    // One project whose recipes cannot be listed refuses the whole answer; no shorter list is
    // given that would look complete.
    if (!entries) return std::unexpected(std::move(entries.error()));
    // A recipe with problems is left out without a word, since it could not be run from a template
    // anyway.
    for (RecipeEntry& entry : *entries)
      if (entry.problems.empty()) templates.push_back({project.name, std::move(entry)});
  }
  return templates;
}

// Starts a new project, keeps a copy of the template in it and runs the copy from its first step.
// What is done stays done when a later step fails.
Answer<TemplateUse> template_use(const TemplateUseArgs& a, CommandContext& ctx) {
  // The keep choice, the recipe and its problems are all checked before the project is started, so
  // a refusal in this part leaves no new folder or project behind.
  const auto keep = read_keep_choice(a.keep);
  if (!keep) return std::unexpected(keep.error());
  const RecipeRunning running = recipe_running(ctx.states());
  auto entry = find_recipe(running.places, a.from, a.file);
  if (!entry) return std::unexpected(std::move(entry.error()));
  if (!entry->problems.empty()) {
    std::string problems;
    // The problems are joined with single spaces, with none before the first.
    for (const std::string& problem : entry->problems) problems += (problems.empty() ? "" : " ") + problem;
    return std::unexpected("“" + entry->name + "” cannot run as it is: " + problems);
  }
  const auto projects = ctx.state<ProjectsContext>();
  if (!projects || !projects->store) return std::unexpected(std::string(k_project_list_unavailable));
  // From here on things are made on disk and in the project list. The recipe is already known to
  // be runnable, but copying it can still be refused.
  auto started = start_project_with_folder(*projects, a.name, a.folder, *keep);
  if (!started) return std::unexpected(std::move(started.error()));
  // The answer about the projects is put together before the run starts, out of what
  // start_project_with_folder returned.
  ProjectsAndArrival added{project_repository_states(projects->store->file(), std::move(started->first)),
                           std::move(started->second)};
  // The name is passed without its outer white space, so " Garden " looks for the project Garden.
  // Passing it as typed could miss the project just made.
  auto run = run_template_recipe(running, a.from, entry->file, text::trim_white_space(a.name));
  if (!run) return std::unexpected(std::move(run.error()));
  return TemplateUse{std::move(added), std::move(*run)};
}

}  // namespace

// The strings are the names that callers use, so changing one breaks them. Commands that read or
// write files or start work are marked blocking.
void register_recipe_commands(CommandRegistry& commands) {
  const CommandOptions blocking{.work = Work::blocking};
  commands.add("recipes_list", recipes_list, blocking);
  commands.add("recipes_run", recipes_run, {.work = Work::blocking, .stopped = "the recipe"});
  commands.add("recipes_resume", recipes_resume, {.work = Work::blocking, .stopped = "the recipe"});
  commands.add("recipes_runs", recipes_runs, blocking);
  // This one and actions_list are added without options and so get the registry's default kind of
  // work.
  commands.add("recipes_recent", recipes_recent);
  commands.add("recipes_save", recipes_save, blocking);
  commands.add("recipes_save_text", recipes_save_text, blocking);
  commands.add("actions_list", actions_list);
  commands.add("actions_run", actions_run, blocking);
  commands.add("templates_list", templates_list, blocking);
  commands.add("template_use", template_use, {.work = Work::blocking, .stopped = "starting from the template"});
}

}  // namespace morvik::ide
