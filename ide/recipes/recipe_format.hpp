#pragma once
// Recipes as Markdown files: the reader of a recipe's text, the writer of a recipe's file (which
// reads back as the same recipe), and where a project's recipes live. Pure, except
// `recipe_files_in`, which lists a folder.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ide/actions/stored_runs.hpp"

namespace morvik::ide {

// Reads a recipe: its "# " heading is its name, the text between the heading and the first step its
// about, and each numbered line ("1. ", "2) ", "3.\t") one step naming its action in backticks with
// an optional JSON object of arguments after it. The first fault ends the reading, as one sentence
// that names its line.
std::expected<Recipe, std::string> parse_recipe(std::string_view text);

// The text of a recipe's file: heading, about, one line per step.
std::string render_recipe_markdown(const Recipe& recipe);

// `text` split at runs of white space and joined again with single spaces.
std::string normalise_recipe_name(std::string_view text);

// Lower-case ASCII letters and digits, every other run of characters one "-", no "-" at either end;
// `fallback` when nothing is left.
std::string recipe_slug(std::string_view text, std::string_view fallback);

// The folder a project keeps its own recipes in: "{data}/recipes/{slug}-{8 hex digits of its name's hash}".
std::filesystem::path project_recipe_folder(const std::filesystem::path& data_folder, std::string_view project);

// A repository's shared recipes: "{repository}/.morvik/recipes".
std::filesystem::path shared_recipe_folder(const std::filesystem::path& repository);

// Whether a link among a folder's recipe files is followed: in a repository's shared folder it is;
// in the data folder it is not, as nothing there is reached through a link (common/fs/own_folder.hpp).
enum class FollowLinks : bool { no, yes };

// The recipe files (".md" in any case) in `folder`, sorted by name byte for byte; none when the
// folder cannot be listed (in the data folder, also when a link stands on the way to it).
std::vector<std::filesystem::path> recipe_files_in(const std::filesystem::path& folder, FollowLinks links);

}  // namespace morvik::ide
