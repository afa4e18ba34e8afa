/*
 * Lists the recipes open to a project, each checked step by step against the actions registry, and
 * finds one by name or file. list_recipes looks up the project, then reads its own folder and the
 * shared folder of each of its repositories through read_recipe_file; find_recipe searches that
 * list. Nothing is cached: each call reads the files again. A faulty file stays in the list with
 * its problems, while an unknown project or an unclear name is returned as an error.
 */
#include "ide/recipes/recipe_list.hpp"

#include "common/fs/paths.hpp"
#include "common/fs/read_file.hpp"
#include "common/json/read.hpp"
#include "common/text/ascii.hpp"
#include "common/text/unicode.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/recipes/recipe_format.hpp"

namespace morvik::ide {

// Built on the first call and shared from then on, so the returned reference stays good.
// `repository` is optional because a project's own recipes have none.
const json::Record<RecipeEntry>& json_codec(json::Tag<RecipeEntry>) {
  static const auto codec = json::record<RecipeEntry>("RecipeEntry")
                                .field("name", &RecipeEntry::name)
                                .field("about", &RecipeEntry::about)
                                .field("file", &RecipeEntry::file)
                                .field("repository", &RecipeEntry::repository, json::optional)
                                .field("steps", &RecipeEntry::steps)
                                .field("problems", &RecipeEntry::problems);
  return codec;
}

namespace {

// 4 × 1,048,576 = 4,194,304, passed as the limit to both ways of reading.
constexpr std::uint64_t k_recipe_file_limit = 4ull << 20;

// A recipe's text: one the project keeps is the data folder's, never read through a link; one a
// repository shares is read as the repository has it.
std::expected<std::string, fs::ReadError> read_recipe_text(const std::filesystem::path& file,
                                                           const std::optional<std::string>& repository) {
  return repository ? fs::read_text_file(file, k_recipe_file_limit) : fs::read_state_file(file, k_recipe_file_limit);
}

}  // namespace

// Does not fail: whatever goes wrong ends up in `problems`. The entry starts with the file's stem
// as its name, so "deploy.md" is still listed as "deploy" when it cannot be read or parsed.
RecipeEntry read_recipe_file(ActionsRegistry* registry, const std::filesystem::path& file,
                             const std::optional<std::string>& repository) {
  RecipeEntry entry{.name = file.stem().string(), .file = file.string(), .repository = repository};
  const auto text = read_recipe_text(file, repository);
  if (!text) {
    entry.problems.push_back("could not read it (" + text.error().reason + ")");
    return entry;
  }
  auto recipe = parse_recipe(*text);
  if (!recipe) {
    entry.problems.push_back(std::move(recipe.error()));
    return entry;
  }
  entry.name = recipe->name;
  entry.about = recipe->about;
  for (std::size_t i = 0; i < recipe->steps.size(); ++i) {
    // Numbered from 1, as parse_recipe counts. A step with a problem is kept among the steps too,
    // so the list shows the recipe whole.
    CheckedStep checked = check_step(registry, i + 1, recipe->steps[i]);
    if (checked.problem) entry.problems.push_back("Step " + std::to_string(checked.n) + ": " + *checked.problem);
    entry.steps.push_back(std::move(checked));
  }
  return entry;
}

// Reads the file afresh, since the entry holds checked steps and not the Recipe itself. The file
// may have changed since it was listed, so this can fail for an entry that had no problems.
// `repository` must be the entry's own, as it decides how the file is read.
std::expected<Recipe, std::string> read_listed_recipe(const RecipeEntry& entry) {
  auto text = read_recipe_text(entry.file, entry.repository);
  if (!text) return std::unexpected("could not read " + entry.file + " (" + text.error().reason + ")");
  return parse_recipe(*text);
}

std::expected<std::vector<RecipeEntry>, std::string> list_recipes(const RecipePlaces& places,
                                                                  std::string_view project) {
  auto found = find_project(places.projects, project);
  if (!found) return std::unexpected(std::move(found.error()));
  std::vector<RecipeEntry> entries;
  // The folder's hash depends on the exact spelling, so the name comes from the project found and
  // not from the text asked with. Own recipes go first, then each repository's in the project's
  // order.
  for (const auto& file : recipe_files_in(project_recipe_folder(places.data_folder, found->name), FollowLinks::no))
    entries.push_back(read_recipe_file(places.registry, file, std::nullopt));
  for (const Repository& repository : found->repositories) {
    for (const auto& file : recipe_files_in(shared_recipe_folder(repository.path), FollowLinks::yes))
      entries.push_back(read_recipe_file(places.registry, file, repository.name));
  }
  return entries;
}

std::expected<RecipeEntry, std::string> find_recipe(const RecipePlaces& places, std::string_view project,
                                                    std::string_view wanted_text) {
  const std::string_view wanted = text::trim_white_space(wanted_text);
  auto entries = list_recipes(places, project);
  if (!entries) return std::unexpected(std::move(entries.error()));
  // These point into `entries`, which must stay unchanged while they are used; the match is
  // returned as a copy.
  std::vector<const RecipeEntry*> matches;
  for (const RecipeEntry& entry : *entries) {
    if (text::ascii_lower(entry.name) == text::ascii_lower(wanted) || fs::same_path_nocase(entry.file, wanted) ||
        text::ascii_lower(std::filesystem::path(entry.file).stem().string()) == text::ascii_lower(wanted))
      matches.push_back(&entry);
  }
  if (matches.size() == 1) return *matches.front();
  if (matches.empty()) {
    if (entries->empty()) return std::unexpected(std::string(project) + " keeps no recipes yet.");
    std::string names;
    for (const RecipeEntry& entry : *entries) names += (names.empty() ? "“" : ", “") + entry.name + "”";
    return std::unexpected(std::string(project) + " has no recipe called “" + std::string(wanted) + "”. It has " +
                           names + ".");
  }
  std::string files;
  // The paths are given because find_recipe accepts a path as well, so any of them can be used to
  // ask again.
  for (const RecipeEntry* entry : matches) files += (files.empty() ? "" : ", ") + entry->file;
  return std::unexpected("More than one recipe is called “" + std::string(wanted) + "”: " + files +
                         ". Name it by its file.");
}

}  // namespace morvik::ide
