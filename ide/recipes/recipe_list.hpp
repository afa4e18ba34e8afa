#pragma once
// A project's recipes as the person and the agents see them: those it keeps in the data folder
// first, then those each of its repositories shares, every step checked. Reads files on the
// caller's thread; holds no lock of its own.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fwd.hpp"
#include "ide/recipes/step_check.hpp"

namespace morvik::ide {

class ProjectsStore;

struct RecipeEntry {
  std::string name;  // the file's stem when the file cannot be read or parsed
  std::string about;
  std::string file;
  std::optional<std::string> repository;  // the repository that shares it; none when the project keeps it
  std::vector<CheckedStep> steps;
  std::vector<std::string> problems;  // why it cannot run
  friend bool operator==(const RecipeEntry&, const RecipeEntry&) = default;
};

const json::Record<RecipeEntry>& json_codec(json::Tag<RecipeEntry>);

// What reading recipes needs: the data folder, the project list and the extensions' actions.
struct RecipePlaces {
  std::filesystem::path data_folder;
  const ProjectsStore* projects = nullptr;
  ActionsRegistry* registry = nullptr;
};

// One recipe file, read, parsed and checked; what goes wrong is in its problems. One the project
// keeps (no repository) is the data folder's, and never read through a link.
RecipeEntry read_recipe_file(ActionsRegistry* registry, const std::filesystem::path& file,
                             const std::optional<std::string>& repository);

// The project's recipes, its own first; fails with the project list's sentence.
std::expected<std::vector<RecipeEntry>, std::string> list_recipes(const RecipePlaces& places, std::string_view project);

// The one recipe of the project named `wanted` (its name or its file's stem, either in any ASCII
// case, or its file's path), or the sentence that says why there is none or more than one.
std::expected<RecipeEntry, std::string> find_recipe(const RecipePlaces& places, std::string_view project,
                                                    std::string_view wanted);

// The recipe in `entry`'s file as it reads now: "could not read {file} ({error})", or the parse's
// sentence.
std::expected<Recipe, std::string> read_listed_recipe(const RecipeEntry& entry);

}  // namespace morvik::ide
