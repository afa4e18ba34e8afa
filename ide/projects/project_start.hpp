#pragma once
// Starting a new project in a folder of its own: the folder suggested for a name, and the start
// that makes the folder, adds the project with it as the first repository, gives it a private
// history when asked, and takes everything back when a step fails.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/json/fwd.hpp"
#include "ide/projects/arrival.hpp"
#include "ide/projects/project_edits.hpp"
#include "ide/projects/repository_states.hpp"

namespace morvik::ide {

// What to do with a folder that keeps no history.
enum class KeepChoice { private_history, plain };

// "private" or "plain" after trimming white space, letter case exact; any other text refuses with
// ""{keep}" is not a choice for a folder with no history: a private history (private), or a plain
// folder (plain).".
std::expected<KeepChoice, std::string> read_keep_choice(std::string_view keep);

// The folder a project called `name` would get: the name with control and `"*/:<>?\|` characters
// dropped, white space collapsed to single spaces, trailing dots and spaces removed ("Project" when
// nothing is left, " project" added to a device name such as "con"), under `home`. Pure.
std::filesystem::path suggest_project_folder(std::string_view name, const std::filesystem::path& home);

struct FolderSuggestion {
  std::string folder;
  std::string home;    // the default clone folder the suggestion lies under
  bool taken = false;  // the folder exists and holds at least one entry
};

// The suggestion under `default_clone_folder`. Reads the disk; never fails.
FolderSuggestion project_folder_suggest(std::string_view name);
// {folder, home, taken}.
const json::Record<FolderSuggestion>& json_codec(json::Tag<FolderSuggestion>);

// Makes (or takes, when new or empty) the folder — `folder` trimmed when it is given and not blank,
// else the suggestion — adds the project `name` (trimmed) to the list, starts a private history
// unless `keep` is plain or the folder lies in a git work tree, adds the folder as the project's
// repository, and records "history-started" (when begun) and "project-started". Refuses "A project
// needs a name.", the list's unavailability, "There is already a project called "{name}"." (ASCII
// case ignored), "Couldn't make the folder {path} ({error}).", "{path} is a file, not a folder.
// Choose another place." and "There is already a folder at {path} with things in it. Choose another
// place, or add that folder to a project as it is." before anything is made. A later failure takes
// the project out of the list again and removes the folders this call made that are still empty;
// a folder that existed before is never removed. Blocks while git runs.
std::expected<std::pair<ProjectList, Arrival>, std::string> start_project_with_folder(
    ProjectsContext& ctx, std::string_view name, const std::optional<std::string>& folder, KeepChoice keep);

// The command: `keep` is read first (its refusal does nothing), then the start; answers the
// projects answer of the new list with the new repository's arrival.
std::expected<ProjectsAndArrival, std::string> project_start(ProjectsContext& ctx, std::string_view name,
                                                             const std::optional<std::string>& folder,
                                                             std::string_view keep);

}  // namespace morvik::ide
