#pragma once
// What the agents' built-in tools answer, and how they find what an argument names, with the one set
// of refusal sentences every tool shares. Nothing here changes stored state; safe from any thread.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ide/agents/session_record.hpp"
#include "ide/projects/projects_file.hpp"

namespace morvik::ide {

struct SessionsContext;

// One item of a tool's result: words ("text"), or a picture ("image": Base64 PNG bytes).
struct ContentItem {
  std::string type = "text";
  std::string text;
  std::string data;
  std::string mime_type;
  bool operator==(const ContentItem&) const = default;
};

using ToolResult = std::expected<std::vector<ContentItem>, std::string>;

// {"type": "text", "text": text}.
ContentItem text_content_item(std::string text);
// The result of one text item.
std::vector<ContentItem> text_result(std::string text);

// Every project's name in double quotes, joined by ", ".
std::string quoted_project_names(const std::vector<Project>& projects);

// The one project the asking session means, of the projects in its scope: the one named `project`
// (trimmed, ASCII case ignored) when a name is given, else the session's only project. Refuses with
// the sentence that says which projects the session has.
std::expected<Project, std::string> session_project(const std::vector<Project>& scope,
                                                    std::optional<std::string_view> project);

// The folder of the repository the session's projects (`scope`) hold under the name `text` (ASCII
// case ignored) or at the path `text`. Refuses a name no repository has, one that names two folders,
// and, for a repository orchestrator, any repository but its own.
std::expected<std::string, std::string> repository_by_name(const std::vector<Project>& scope, const Session& caller,
                                                           std::string_view text);

// The session of that id when the asking session may reach it: "There is no session {id};
// project_map lists them." when none has the id, "Session {id} belongs to another project." when it
// lies outside the asking session's projects.
std::expected<Session, std::string> session_in_reach(SessionsContext& sessions, const Session& caller,
                                                     std::string_view id);

// Starts the orchestrator of the project named exactly `project` in Claude Code, or finds it running,
// and words what happened for an agent. Refuses a project that is not there, has no repositories,
// was set aside by the person or whose team is paused, and passes the start's own refusal on.
// Blocks while the program starts.
std::expected<std::string, std::string> start_project_orchestrator(SessionsContext& sessions, std::string_view project);

// "{model or label} ({id})": the model the session's helper choices keep, else its label.
std::string session_signature(SessionsContext& sessions, const Session& caller);

}  // namespace morvik::ide
