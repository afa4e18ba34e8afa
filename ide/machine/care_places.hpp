#pragma once
// Where machine care's clearing lands on disk and how much room is free there, the person's own
// places it reports but never clears, and the one way sizes are written for the person.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ide/machine/folder_measure.hpp"
#include "platform/known_folders.hpp"

namespace morvik::ide {

// Whole MiB free for this user on the disk of the nearest existing folder at or above `path`
// (links followed); none when no ancestor exists or the system will not tell.
std::optional<std::uint64_t> free_disk_mb_of(const std::filesystem::path& path);

// `MORVIK_IDE_WORKTREES` when set and not empty, else `.morvik/worktrees` in `HOME`.
std::optional<std::filesystem::path> care_worktree_folder(const platform::EnvReader& env);

// The smaller free figure of the worktree folder and cargo's shared build folder; none when either
// place or figure is unknown.
std::optional<std::uint64_t> care_free_disk_mb(const platform::EnvReader& env);

struct YoursPlace {
  std::string label;
  std::filesystem::path path;
  std::uint64_t bytes = 0;
  bool measured = true;
};

// "Downloads" (the folder in the home) and "Docker's disk" (Docker's data in the person's local
// data folder), each when it is a folder, measured under the one `budget`.
std::vector<YoursPlace> yours_places(const platform::EnvReader& env, LookBudget& budget);

// Whole megabytes below 1024 MB ("512 MB"), else gigabytes with one decimal ("1.5 GB"); "at least "
// in front when the measurement stopped early.
std::string size_text(std::uint64_t bytes, bool complete);

}  // namespace morvik::ide
