#pragma once
// What the file commands reach besides the files themselves: the data folder (which may be opened
// like a project folder), the project list, and a copy of the session list (whose worktrees are a
// project's roots). Start-up registers one; tests make their own.

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "ide/agents/session_record.hpp"

namespace morvik::ide {

class ProjectsStore;

struct FilesReach {
  std::filesystem::path data_folder;
  std::shared_ptr<ProjectsStore> projects;  // null: the project list is unavailable
  // A copy of the session list, taken under its lock; none while it is unset.
  std::function<std::vector<Session>()> sessions;
};

}  // namespace morvik::ide
