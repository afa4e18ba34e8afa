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

namespace morvik::json {
struct Value;
}

namespace morvik::ide {

struct SessionsContext;

// One item of a tool's result: words ("text"), or a picture ("image": Base64 PNG bytes).
struct ContentItem {
  std::string type = "text";
  std::string text;
  std::string data;
  std::string mime_type;
  // The parts of the request that the item's words tell of and that proposed nothing (a source that
  // was refused), each as the words say it. Where the tool router carries out the changes the
  // request proposed, their approvals take the item's place and these stand beside them, so the
  // agent still reads what failed. Never written out.
  std::vector<std::string> refusals;
  bool operator==(const ContentItem&) const = default;
};

using ToolResult = std::expected<std::vector<ContentItem>, std::string>;

// {"type": "text", "text": text}.
ContentItem text_content_item(std::string text);
// The result of one text item.
std::vector<ContentItem> text_result(std::string text);

// What one tool call may carry, stated once for every tool: each text in its arguments, however deep,
// at most this many characters, and each list at most this many items. A tool whose own rule is
// narrower (a helper's name, a change of a decision) refuses past it in its own words.
inline constexpr std::size_t k_argument_text_characters = 65'536;
inline constexpr std::size_t k_argument_list_items = 100;

// "`{key}` is {n} characters, more than the {limit} …" when `text` is longer than `limit` characters,
// else none: the one wording of a text argument past its limit.
std::optional<std::string> text_past_limit(std::string_view key, std::string_view text,
                                           std::size_t limit = k_argument_text_characters);
// "`{key}` holds {n} items, more than the {limit} …" when `items` is past `limit`, else none.
std::optional<std::string> list_past_limit(std::string_view key, std::size_t items,
                                           std::size_t limit = k_argument_list_items);
// The refusal of the first text or list of `arguments`, in the order they are written and however
// deep, that is past its limit above, named by where it stands (`options[2].label`); none when all
// fit. The top-level argument `whole_file`, when named, holds a whole file the tool writes where the
// agent could write it itself, and only the request's own limit bounds it.
std::optional<std::string> arguments_past_limits(const json::Value& arguments, std::string_view whole_file = {});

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
