#pragma once
// The orchestrators' folders and briefs: the main orchestrator in `main` of the data folder, each
// project's in its folder under `projects`, each repository's under its project's `repositories`.
// The brief is written twice with the same text, `CLAUDE.md` and `AGENTS.md`, from the project
// list; writing a project's brief also refreshes the briefs of its repositories that have a folder
// and the main brief once the main folder exists. Nothing here deletes anything.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ide/agents/agent_kind.hpp"
#include "ide/projects/projects_file.hpp"

namespace morvik::ide {

class CommandRegistry;
struct SessionsContext;

// The three brief texts, as written.
std::string main_brief_text(const std::vector<Project>& projects);
std::string project_brief_text(const Project& project);
std::string repository_brief_text(const Project& project, const Repository& repository);

// Makes the folder and its parents and writes `CLAUDE.md` then `AGENTS.md`; false at the first
// failure.
bool write_brief_files(const std::filesystem::path& folder, std::string_view text);

// The seats' folders, whether or not they exist yet.
std::filesystem::path main_orchestrator_folder(const SessionsContext& context);
std::filesystem::path project_orchestrator_folder(const SessionsContext& context, std::string_view project);
std::filesystem::path repository_orchestrator_folder(const SessionsContext& context, std::string_view project,
                                                     const Repository& repository);

// Each writes its brief from the project list and gives the folder, or none when the list cannot
// be read, the project (or repository, by its path's comparison key) is not in it, or a write
// fails. The repository's writer also gives the repository's name.
std::optional<std::filesystem::path> write_main_orchestrator_folder(const SessionsContext& context);
std::optional<std::filesystem::path> write_project_orchestrator_folder(const SessionsContext& context,
                                                                       std::string_view project);
std::optional<std::pair<std::filesystem::path, std::string>> write_repository_orchestrator_folder(
    const SessionsContext& context, std::string_view project, std::string_view repository_path);

struct OrchestratorBrief {
  std::string path;                 // of `CLAUDE.md`
  std::optional<std::string> text;  // none when it could not be read back
};

// The brief of the level's folder written now: the main one; the project's (also for a repository
// orchestrator named without a repository); the repository's. Fails with "Name the project." or
// "The orchestrator's folder could not be written.".
std::expected<OrchestratorBrief, std::string> orchestrator_brief(const SessionsContext& context,
                                                                 OrchestratorLevel level,
                                                                 const std::optional<std::string>& project,
                                                                 const std::optional<std::string>& repository);

// Fills orchestrator_brief (on the blocking pool: it asks git and writes files).
void register_orchestrator_brief_commands(CommandRegistry& commands);

}  // namespace morvik::ide
