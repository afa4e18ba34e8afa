#pragma once
// Keeping a recipe as a Markdown file: for the project in the data folder, or shared in one of its
// repositories' `.morvik/recipes`. A recipe that could not run, a file name already taken or an
// agent working in the repository's own folder refuses the save and nothing is written.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "ide/recipes/recipe_runs.hpp"

namespace morvik::ide {

// Writes `recipe` for `project` (shared in `repository` when one is named) and records a "recipe"
// event; answers the entry of the written file, read back.
std::expected<RecipeEntry, std::string> save_recipe(const RecipeRunning& running, std::string_view project,
                                                    const Recipe& recipe, const std::optional<std::string>& repository);

// Keeps the recipe `file` (a name, a file's stem or its path) of project `from` in the project
// `project` as a copy of its own, and starts a run of the copy as the person, from its first step.
std::expected<Run, std::string> run_template_recipe(const RecipeRunning& running, std::string_view from,
                                                    std::string_view file, std::string_view project);

}  // namespace morvik::ide
