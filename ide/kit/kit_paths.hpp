#pragma once
// Where the brain kit the program carries lies (`kit` in the program's resource folder) and the
// file that records which kit each repository uses (`kit-in-use.jsonl` in the data folder), in
// process-wide slots that start-up fills once, for the kit and engine commands.

#include <filesystem>

namespace morvik::ide {

// Fills both slots; a second offer is dropped.
void offer_kit_paths(std::filesystem::path kit_folder, std::filesystem::path kit_in_use_file);
// The slots' values, or null before start-up filled them.
const std::filesystem::path* kit_folder();
const std::filesystem::path* kit_in_use_file();

}  // namespace morvik::ide
