/*
 * Decides where a project's records live: the folder stored with the project, or a default one
 * under the data folder that is created on the way. The store overload only takes a snapshot of
 * the list and passes it to the list overload, which makes the choice.
 */
#include "ide/projects/records_folder.hpp"

#include "common/fs/own_folder.hpp"
#include "common/text/os_error.hpp"
#include "common/text/utf8.hpp"
#include "ide/projects/person.hpp"

namespace morvik::ide {
namespace stdfs = std::filesystem;

std::expected<RecordsLocation, std::string> project_records_folder(const ProjectsStore& store,
                                                                   const stdfs::path& data_folder,
                                                                   std::string_view project) {
  auto projects = store.projects_snapshot();
  if (!projects) return std::unexpected(std::move(projects.error()));
  return project_records_folder_in(*projects, data_folder, project);
}

std::expected<RecordsLocation, std::string> project_records_folder_in(const std::vector<Project>& projects,
                                                                      const stdfs::path& data_folder,
                                                                      std::string_view project) {
  for (const Project& p : projects) {
    if (p.name != project) continue;
    if (p.records) return RecordsLocation{p.records->folder, true};
    // The first match settles it: a later duplicate of the name is not looked at, even if it has a
    // chosen folder and this one has none.
    break;
  }
  const stdfs::path folder = project_folder_path(data_folder, project) / "records";
  if (const std::error_code error = morvik::fs::make_folders(folder)) {
    return std::unexpected("could not make " + text::lossy_utf8(folder.string()) + " (" + text::os_error_text(error) +
                           ")");
  }
  return RecordsLocation{text::lossy_utf8(folder.string()), false};
}

}  // namespace morvik::ide
