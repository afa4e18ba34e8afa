#pragma once
// Where things live: a project's records folder, and the plain form of a path.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ide/projects/projects_store.hpp"

namespace morvik::ide {

struct RecordsLocation {
  std::string folder;
  bool chosen = false;  // the person chose it; false for the default folder
};

// The records folder of the first project named exactly `project`: its chosen folder (neither made
// nor checked), else {data folder}/projects/{folder name}/records, made when missing. A name no
// project has still gets its default folder. Fails with the store's snapshot error, or with
// "could not make {folder} ({error})". Holds the store's lock only while it copies the list.
std::expected<RecordsLocation, std::string> project_records_folder(const ProjectsStore& store,
                                                                   const std::filesystem::path& data_folder,
                                                                   std::string_view project);

// The same, over a list already in hand (the copy an edit handed back).
std::expected<RecordsLocation, std::string> project_records_folder_in(const std::vector<Project>& projects,
                                                                      const std::filesystem::path& data_folder,
                                                                      std::string_view project);

// The path as people and programs expect to see it. Native paths have no verbatim form, so every
// path comes back unchanged.
inline const std::filesystem::path& plain_path(const std::filesystem::path& path) { return path; }

}  // namespace morvik::ide
