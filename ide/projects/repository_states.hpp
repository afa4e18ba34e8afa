#pragma once
// The projects answer: the stored project list with what the disk and git say of every repository
// at this moment (present, branch, brain, connected agents, history), as every project command
// answers it; and the same answer together with the arrival of a repository that just came in.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/json/fwd.hpp"
#include "ide/projects/arrival.hpp"
#include "ide/projects/projects_file.hpp"

namespace morvik::ide {

struct RepositoryState {
  std::string name;
  std::string path;
  bool present = false;               // the path names an existing folder (links followed)
  std::optional<std::string> branch;  // none: detached, no history, or git not runnable
  bool has_brain = false;             // a `.ai` folder
  bool agents_unconnected = false;    // a decisions ledger, but no instruction file points to the brain
  std::vector<std::string> uses;
  AccountChoice accounts;
  std::string history;  // "none", "private" or "shared"
};

struct ProjectState {
  std::string name;
  std::vector<RepositoryState> repositories;
  AccountChoice accounts;
  std::optional<Archived> archived;
};

struct ProjectsAnswer {
  std::string file;  // the path of `projects.json`
  std::vector<ProjectState> projects;
  std::optional<std::string> problem;  // why there is no list; `projects` is then empty
};

// The state of one repository folder. Blocks while up to three git commands run; never fails.
RepositoryState repository_state(const Repository& repository);

// The answer for `projects` (a list, or the error that stands in its place and becomes `problem`).
// The repositories are looked at on worker threads, several at once, and listed in stored order.
// Never fails; holds no lock.
ProjectsAnswer project_repository_states(const std::filesystem::path& file,
                                         const std::expected<std::vector<Project>, std::string>& projects);

// The answer of the commands that bring a repository in.
struct ProjectsAndArrival {
  ProjectsAnswer projects;
  Arrival arrival;
};

// As the interface receives them: {file, projects, problem}; each project {name, repositories,
// accounts, archived when set}; each repository {name, path, present, branch, hasBrain,
// agentsUnconnected, uses, accounts, history}; and {projects, arrival}.
const json::Record<RepositoryState>& json_codec(json::Tag<RepositoryState>);
const json::Record<ProjectState>& json_codec(json::Tag<ProjectState>);
const json::Record<ProjectsAnswer>& json_codec(json::Tag<ProjectsAnswer>);
const json::Record<ProjectsAndArrival>& json_codec(json::Tag<ProjectsAndArrival>);

}  // namespace morvik::ide
