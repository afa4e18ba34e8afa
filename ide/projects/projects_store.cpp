/*
 * Keeps the live project list behind one lock and saves each change before it becomes visible. An
 * edit works on a copy, which is written to disk and only then put in place, so a refusal or
 * failed write leaves the old list standing. Readers get copies and hold no lock afterwards.
 */
#include "ide/projects/projects_store.hpp"

namespace morvik::ide {

ProjectsStore::ProjectsStore(std::filesystem::path file, Content content, Notifier notifier)
    : file_(std::move(file)), notifier_(std::move(notifier)), content_(std::move(content)) {}

std::shared_ptr<ProjectsStore> ProjectsStore::load(const std::filesystem::path& data_folder, Notifier notifier) {
  // The path given here must match the one `load_projects_file` builds, or changes would be saved
  // to a file that is not loaded.
  return std::make_shared<ProjectsStore>(data_folder / "projects.json", load_projects_file(data_folder),
                                         std::move(notifier));
}

ProjectsStore::Content ProjectsStore::projects_snapshot() const {
  auto content = content_.lock();
  if (!content) return std::unexpected(std::string(k_project_list_unavailable));
  return **content;
}

ProjectsStore::Content ProjectsStore::change(const Edit& edit) {
  std::vector<Project> copy;
  {
    auto content = content_.lock();
    if (!content) return std::unexpected(std::string(k_project_list_unavailable));
    Content& held = **content;
    // A failed load blocks all changes, so the unread file is not overwritten.
    if (!held) return std::unexpected(held.error());
    copy = *held;
    if (auto refused = edit(copy); !refused) return std::unexpected(std::move(refused.error()));
    if (auto written = write_projects_file(file_, copy); !written) return std::unexpected(std::move(written.error()));
    *held = copy;
  }
  // The lock is already free, so another change may land before this call; the notifier should
  // read the list afresh.
  if (notifier_) notifier_();
  return copy;
}

std::expected<void, std::string> ProjectsStore::change_projects(const Edit& edit) {
  auto changed = change(edit);
  if (!changed) return std::unexpected(std::move(changed.error()));
  return {};
}

std::string no_project_called(std::string_view name) {
  return "There is no project called \"" + std::string(name) + "\".";
}

std::expected<Project, std::string> find_project(const ProjectsStore* store, std::string_view name) {
  if (!store) return std::unexpected(std::string(k_project_list_unavailable));
  auto projects = store->projects_snapshot();
  if (!projects) return std::unexpected(std::move(projects.error()));
  // The snapshot is this function's own copy, so moving a project out of it leaves the store
  // untouched.
  for (Project& project : *projects)
    if (project.name == name) return std::move(project);
  return std::unexpected(no_project_called(name));
}

}  // namespace morvik::ide
