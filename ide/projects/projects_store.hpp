#pragma once
// The projects store: the one live project list of the program (or the error that kept it from
// loading), the path of `projects.json`, and the notifier that tells the interface the list
// changed. Every change of the list goes through `change`, which keeps the file and the list in
// memory equal.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/sync/poisonable.hpp"
#include "ide/projects/projects_file.hpp"

namespace morvik::ide {

class ProjectsStore {
 public:
  using Content = std::expected<std::vector<Project>, std::string>;
  using Notifier = std::function<void()>;
  // Changes a copy of the list in place, or refuses with a sentence (nothing is then written).
  using Edit = std::function<std::expected<void, std::string>(std::vector<Project>&)>;

  // A store over `file` holding `content` as loaded. `notifier` (may be empty) sends
  // `projects-changed`; it is called after every successful change, once the lock is released.
  ProjectsStore(std::filesystem::path file, Content content, Notifier notifier = {});

  // The start-up store of a data folder: `projects.json` there, loaded by `load_projects_file`.
  static std::shared_ptr<ProjectsStore> load(const std::filesystem::path& data_folder, Notifier notifier = {});

  const std::filesystem::path& file() const { return file_; }

  // A copy of every project in stored order, or the load error, or "the project list is
  // unavailable" when an earlier holder of the lock failed while holding it. Safe from any thread.
  Content projects_snapshot() const;

  // The change protocol: under the lock, refuse with the load error while it stands, let `edit`
  // change a copy (its refusal ends the change), write the copy as `projects.json` (a failure
  // answers the writer's sentence and keeps the old list), put the copy in place; then, with the
  // lock released, call the notifier. Answers the new list, the same copy that was written. An
  // exception thrown by `edit` leaves the list as it was and marks the store unavailable for the
  // rest of the run. Safe from any thread; changes never overlap.
  Content change(const Edit& edit);

  // `change` for callers that need no list back.
  std::expected<void, std::string> change_projects(const Edit& edit);

 private:
  std::filesystem::path file_;
  Notifier notifier_;
  mutable sync::Poisonable<Content> content_;
};

// The sentence of a store whose lock is broken.
inline constexpr std::string_view k_project_list_unavailable = "the project list is unavailable";

// "There is no project called "{name}"."
std::string no_project_called(std::string_view name);

// The project named exactly `name`, or the store's sentence, or `no_project_called`; a missing store
// answers `k_project_list_unavailable`.
std::expected<Project, std::string> find_project(const ProjectsStore* store, std::string_view name);

}  // namespace morvik::ide
