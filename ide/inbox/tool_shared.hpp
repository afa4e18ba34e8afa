#pragma once
// Small pieces the agents' built-in tools share: finding a repository an agent names, the agents at
// work in a folder, the agent program a call asks for, and the short phrases tools put into their
// answers. Pure unless said; safe from any thread.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ide/agents/agent_kind.hpp"
#include "ide/projects/projects_file.hpp"
#include "ide/sessions/session_registry.hpp"

namespace morvik::ide {

class ProjectsStore;
struct SetAsideState;

// The word tools use as a name where they have no other, and the stand-in for a project's id.
inline constexpr std::string_view k_default_word = "default";
inline constexpr std::string_view k_project_id_placeholder = "<its id, from project_map>";

// The first repository named `text` (trimmed, ASCII case ignored) or at the same place, or none.
std::optional<Repository> find_repository_by_name_or_path(const std::vector<Repository>& repositories,
                                                          std::string_view text);
// The same, failing with the sentence that lists what the project has.
std::expected<Repository, std::string> find_repository_in_project(const Project& project, std::string_view text);

// The running helpers, services and readers whose repository folder is `folder`, in registry order.
std::vector<std::string> live_session_ids_in_folder(SessionRegistry& registry, std::string_view folder);

// The projects of the store's list that `session` may see (`projects_in_scope`); none without a
// store or when the list is unavailable.
std::vector<Project> store_projects_in_scope(const ProjectsStore* projects, const Session& session);

// Tells an agent of the calling session's scope that works at `path` that the person set the
// orchestrator of that path's project aside: nothing new starts there. None when no such project,
// or without the set-aside projects.
std::optional<std::string> set_aside_notice_for_path(SetAsideState* set_aside, const ProjectsStore* projects,
                                                     const Session& caller, const std::filesystem::path& path);

// The agent program a tool call's "agent" word names; Claude Code when it names none.
std::expected<AgentKind, std::string> agent_vendor_arg(const std::optional<std::string>& word);

// ", on {model} at {effort} effort", with what is missing left out; empty without either.
std::string join_optional_parts(const std::optional<std::string>& model, const std::optional<std::string>& effort);

// Takes the buffer's sentence (trimmed; the buffer is emptied) into `lines`: as a line of its own,
// or, when under three words and a line is there, at the end of the last line.
void push_or_join_short_line(std::vector<std::string>& lines, std::string& buffer);

// The line that shows an agent how to hand work to a project's orchestrator, with whether it runs.
std::string goal_delivery_note(const std::optional<std::string>& project,
                               const std::optional<std::string>& orchestrator_id);

}  // namespace morvik::ide
