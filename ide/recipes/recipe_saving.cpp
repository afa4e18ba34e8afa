/*
 * Turns a recipe into a new Markdown file, and starts a run from a copied one. save_recipe
 * normalises the name, puts the steps through check_step and settles the folder before it touches
 * the disk, so a refusal at those points leaves nothing behind. The event is recorded after the
 * write, and the answer is read back from the file. run_template_recipe keeps its copy through
 * save_recipe, so the copy meets the same checks before its run starts.
 */
#include "ide/recipes/recipe_saving.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/fs/own_folder.hpp"
#include "common/fs/paths.hpp"
#include "common/text/ascii.hpp"
#include "common/text/os_error.hpp"
#include "common/text/unicode.hpp"
#include "ide/events/event_log.hpp"
#include "ide/projects/person.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/recipes/recipe_format.hpp"

namespace morvik::ide {
namespace {

// Creates `path` with `text` only when nothing stands there, so two saves of one name never
// replace each other.
std::expected<void, std::string> write_new_file(const std::filesystem::path& path, std::string_view text) {
  // O_EXCL makes the existence check and the creation a single step: of two saves racing for one
  // name, one gets the file and the other gets file_exists. The process umask narrows 0666.
  auto opened = fs::open_file(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (!opened) {
    if (opened.error() == std::errc::file_exists)
      return std::unexpected("There is already a recipe kept as " + path.string() + ": give this one another name.");
    return std::unexpected("could not write " + path.string() + " (" + text::os_error_text(opened.error()) + ")");
  }
  const int fd = opened->get();
  std::size_t written = 0;
  int error = 0;
  while (written < text.size() && error == 0) {
    // A write may take only part of the text, so `written` moves on by what was taken and the loop
    // offers the rest. EINTR leaves `error` at 0, and the same bytes are tried again.
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno != EINTR) error = errno;
    if (n > 0) written += static_cast<std::size_t>(n);
  }
  // Some write errors show up only when the data is flushed, so success is answered after fsync.
  // On an error the partial file is removed, or it would hold the name against the next save.
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (error == 0) return {};
  (void)fs::remove_entry(path);
  return std::unexpected("could not write " + path.string() + " (" + text::os_error_text(error) + ")");
}

}  // namespace

std::expected<RecipeEntry, std::string> save_recipe(const RecipeRunning& running, std::string_view project,
                                                    const Recipe& recipe,
                                                    const std::optional<std::string>& repository) {
  const std::string name = normalise_recipe_name(recipe.name);
  if (name.empty()) return std::unexpected(std::string("Give the recipe a name."));
  if (recipe.steps.empty()) return std::unexpected(std::string("A recipe needs at least one step."));
  std::string problems;
  // Goes through the whole list instead of stopping at the first bad step: with steps 1 and 3
  // refused, the message carries “Step 1: …” and “Step 3: …” together.
  for (std::size_t i = 0; i < recipe.steps.size(); ++i) {
    const CheckedStep step = check_step(running.places.registry, i + 1, recipe.steps[i]);
    if (step.problem)
      problems += (problems.empty() ? "" : " ") + ("Step " + std::to_string(step.n) + ": " + *step.problem);
  }
  if (!problems.empty()) return std::unexpected("“" + name + "” is not kept, since it could not run: " + problems);

  auto found = find_project(running.places.projects, project);
  if (!found) return std::unexpected(std::move(found.error()));
  std::filesystem::path folder = project_recipe_folder(running.places.data_folder, found->name);
  std::string place = "kept for " + std::string(project);
  std::optional<std::string> shared_in;
  // A missing repository and a blank one both leave `wanted` empty, and the recipe then stays in
  // the project's data folder.
  const std::string_view wanted = repository ? text::trim_white_space(*repository) : std::string_view();
  if (!wanted.empty()) {
    // Either the name, ignoring ASCII case, or the path picks the repository; the first match is
    // taken.
    const auto it = std::find_if(found->repositories.begin(), found->repositories.end(), [&](const Repository& r) {
      return text::ascii_lower(r.name) == text::ascii_lower(wanted) || fs::same_path_nocase(r.path, wanted);
    });
    if (it == found->repositories.end())
      return std::unexpected(std::string(wanted) + " is not one of " + found->name + "'s repositories.");
    if (running.sessions) {
      for (const Session& session : sessions_snapshot(*running.sessions)) {
        // What blocks sharing is a live agent session without a worktree, since it works in the
        // very folder the recipe would be written into. An agent in a worktree of its own does
        // not.
        if (session.live && session.role == SessionRole::agent && !session.worktree &&
            fs::same_path_nocase(session.repo_path, it->path))
          return std::unexpected(session.label + " works in " + it->name +
                                 "'s folder itself; keep the recipe in the project for now, and share it when it is "
                                 "done.");
      }
    }
    folder = shared_recipe_folder(it->path);
    place = "shared in " + it->name + " (.morvik/recipes)";
    shared_in = it->name;
  }
  // A file already kept under the name refuses the save when the new one is created beside it.
  const auto path = folder / (recipe_slug(name, "recipe") + ".md");
  if (const std::error_code made = fs::make_folders(folder))
    return std::unexpected("could not create " + folder.string() + " (" + text::os_error_text(made) + ")");
  // The file gets the normalised name, the same one its file name was made from.
  Recipe kept = recipe;
  kept.name = name;
  if (auto written = write_new_file(path, render_recipe_markdown(kept)); !written)
    return std::unexpected(written.error());

  // Reached only once the file is written, so a refused save leaves no event. Without an event log
  // the save still succeeds.
  if (running.events) {
    Event event =
        new_event("recipe", "Recipe “" + name + "” " + place + ", " + std::to_string(recipe.steps.size()) + " steps.",
                  *running.clock);
    event = event_with_project(std::move(event), std::string(project));
    event = event_with_by_if_set(std::move(event), text::trim_white_space(person_name(running.places.data_folder)));
    record_event(*running.events, event);
  }
  return read_recipe_file(running.places.registry, path, shared_in);
}

std::expected<Run, std::string> run_template_recipe(const RecipeRunning& running, std::string_view from,
                                                    std::string_view file, std::string_view project) {
  auto template_entry = find_recipe(running.places, from, file);
  if (!template_entry) return std::unexpected(std::move(template_entry.error()));
  auto recipe = read_listed_recipe(*template_entry);
  if (!recipe) return std::unexpected(std::move(recipe.error()));
  // No repository is passed, so the copy goes to the data folder of `project`. This comes before
  // the start because the run is given the copy's file; `recipe` is only read here and is moved
  // from afterwards.
  auto kept = save_recipe(running, project, *recipe, std::nullopt);
  if (!kept) return std::unexpected(std::move(kept.error()));
  return start_recipe_run(running, project, PersonRunner{}, person_name(running.places.data_folder), std::move(*recipe),
                          kept->file, 1, std::nullopt);
}

}  // namespace morvik::ide
