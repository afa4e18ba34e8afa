#pragma once
// The recipe runs kept in the data folder, as far as the agents' tool router reads them: whether a
// run exists, who runs it, and the session record that stands for a run the person started.
//
// Recipe runs are not kept yet: `find_stored_run` finds none until they are.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ide/agents/session_record.hpp"

namespace morvik::ide {

class ProjectsStore;

struct StoredRun {
  std::string id;
  std::string recipe;   // the recipe's name
  std::string project;  // the project it runs in
  bool by_person = false;
  std::uint64_t started_at = 0;
};

// The run kept under `run_id`, or none.
std::optional<StoredRun> find_stored_run(const std::filesystem::path& data_folder, std::string_view run_id);

// The live record of a project orchestrator that stands for a run the person started: id "recipe-"
// + the run id, label "Recipe · " + the recipe's name, the run's project and that project's folder
// (none without the project list).
Session recipe_runner_session(const ProjectsStore* projects, const StoredRun& run);

}  // namespace morvik::ide
