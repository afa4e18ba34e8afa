/*
 * Holds the arguments of a tool call to their size limits and turns the names in them into a
 * project, repository or session within the caller's reach. The limit checks walk the parsed JSON
 * depth first and report the first breach with the path to it. The lookups work on the list of
 * projects they are given, or on the session store followed by a scope check. Refusals come back
 * as finished sentences, in an optional for limits and as the error of an expected for lookups, so
 * they can be passed on as they are.
 */
#include "ide/mcp/tool_arguments.hpp"

#include <algorithm>

#include "common/fs/paths.hpp"
#include "common/json/value.hpp"
#include "common/text/ascii.hpp"
#include "common/text/join.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/mcp/tool_bodies.hpp"
#include "ide/sessions/session_scope.hpp"
#include "ide/sessions/sessions_context.hpp"

namespace morvik::ide {
namespace {

// Folds A to Z only: "Shop" equals "SHOP", but "É" and "é" stay different.
bool same_ascii_folded(std::string_view a, std::string_view b) { return text::ascii_lower(a) == text::ascii_lower(b); }

// The first text or list at `value` or inside it past its limit, `path` naming where it stands. The
// reader's nesting cap bounds the depth.
std::optional<std::string> value_past_limits(const json::Value& value, std::string& path) {
  if (value.is_string()) return text_past_limit(path, value.string());
  if (value.is_array()) {
    // The list's own length comes first, so one that is too long is refused without walking its
    // items.
    if (auto refusal = list_past_limit(path, value.size)) return refusal;
    // One buffer serves the whole walk: each step appends its part and cuts back to this length
    // afterwards. For the second item of `options` it reads "options[1]", then "options[1].label"
    // inside it. On a refusal it is left as it is, since the walk ends there.
    const std::size_t kept = path.size();
    std::size_t at = 0;
    for (const json::Value& element : value.elements()) {
      path += "[" + std::to_string(at++) + "]";
      if (auto refusal = value_past_limits(element, path)) return refusal;
      path.resize(kept);
    }
    return std::nullopt;
  }
  if (value.is_object()) {
    const std::size_t kept = path.size();
    for (const json::Member& member : value.object_members()) {
      // The key is shortened because it ends up in the refusal, which a very long key would
      // otherwise fill.
      path += "." + text::cut_with_note(member.key, 64);
      if (auto refusal = value_past_limits(member.value, path)) return refusal;
      path.resize(kept);
    }
  }
  // Numbers, booleans and null have no length to measure, and an object whose members all passed
  // ends here too.
  return std::nullopt;
}

}  // namespace

ContentItem text_content_item(std::string text) { return ContentItem{.type = "text", .text = std::move(text)}; }

std::vector<ContentItem> text_result(std::string text) { return {text_content_item(std::move(text))}; }

namespace tool_bodies {

std::string required_refusal(std::string_view key) { return "`" + std::string(key) + "` is required."; }

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid. The same holds for the two codecs below.
const json::Record<SessionArgs>& json_codec(json::Tag<SessionArgs>) {
  static const auto codec = tool_arguments<SessionArgs>("SessionArgs").field("session", &SessionArgs::session, k_text);
  return codec;
}

// The project may be left out because session_project can settle it alone when the session belongs
// to exactly one.
const json::Record<InProjectArgs>& json_codec(json::Tag<InProjectArgs>) {
  static const auto codec =
      tool_arguments<InProjectArgs>("InProjectArgs").field("project", &InProjectArgs::project, k_text | json::optional);
  return codec;
}

const json::Record<RepositoryArgs>& json_codec(json::Tag<RepositoryArgs>) {
  static const auto codec = tool_arguments<RepositoryArgs>("RepositoryArgs")
                                .field("repository", &RepositoryArgs::repository, k_text | json::optional);
  return codec;
}

}  // namespace tool_bodies

std::optional<std::string> text_past_limit(std::string_view key, std::string_view text, std::size_t limit) {
  // A UTF-8 character takes at least one byte, so a text with no more bytes than the limit cannot
  // have too many characters and need not be counted. With a limit of 65536, 40000 two-byte
  // characters are 80000 bytes: they get counted, and pass.
  if (text.size() <= limit) return std::nullopt;
  const std::size_t count = text::utf8_character_count(text);
  if (count <= limit) return std::nullopt;
  return "`" + std::string(key) + "` is " + std::to_string(count) + " characters, more than the " +
         std::to_string(limit) +
         " a tool takes in one text: keep the long part in a file or a record and name it, or send it in parts.";
}

std::optional<std::string> list_past_limit(std::string_view key, std::size_t items, std::size_t limit) {
  // The limit itself is allowed: with 100, a list of 100 items passes and one of 101 is refused.
  if (items <= limit) return std::nullopt;
  return "`" + std::string(key) + "` holds " + std::to_string(items) + " items, more than the " +
         std::to_string(limit) + " a tool takes in one list: send the rest in another call.";
}

std::optional<std::string> arguments_past_limits(const json::Value& arguments, std::string_view whole_file) {
  // Arguments that are not an object have no key to start the path, so a breach is named from
  // "arguments", as in "arguments[0]".
  if (!arguments.is_object()) {
    std::string path = "arguments";
    return value_past_limits(arguments, path);
  }
  std::string path;
  for (const json::Member& member : arguments.object_members()) {
    // The exemption covers a single text at the top level. A list under the same key, or that key
    // deeper inside, is still measured, and an empty `whole_file` exempts nothing.
    if (!whole_file.empty() && member.key == whole_file && member.value.is_string()) continue;
    // The top key is set here and not by the walk, which would put a dot in front of it.
    path = text::cut_with_note(member.key, 64);
    if (auto refusal = value_past_limits(member.value, path)) return refusal;
  }
  return std::nullopt;
}

std::string quoted_project_names(const std::vector<Project>& projects) {
  std::vector<std::string> names;
  for (const Project& project : projects) names.push_back("\"" + project.name + "\"");
  return text::join(names, ", ");
}

std::expected<Project, std::string> session_project(const std::vector<Project>& scope,
                                                    std::optional<std::string_view> project) {
  // A project given as blanks is treated as not given, so it falls to the rules for a session that
  // named none.
  const std::string_view wanted = project ? text::trim_white_space(*project) : std::string_view();
  if (!wanted.empty()) {
    const auto found = std::ranges::find_if(scope, [&](const Project& p) { return same_ascii_folded(p.name, wanted); });
    if (found != scope.end()) return *found;
    std::string refusal = "\"" + std::string(wanted) + "\" is not a project this session belongs to.";
    // With no projects the sentence is left out, as it would have no names to list.
    if (!scope.empty()) refusal += " It belongs to " + quoted_project_names(scope) + ".";
    return std::unexpected(std::move(refusal));
  }
  if (scope.empty())
    return std::unexpected(std::string(
        "This session is not part of any project, so it has none to change. The person can add its repository to "
        "one by hand."));
  // Leaving the name out works only when there is one project to mean; with several the caller is
  // asked to choose and is told the names.
  if (scope.size() == 1) return scope.front();
  return std::unexpected("This session belongs to several projects (" + quoted_project_names(scope) +
                         "); name one with `project`.");
}

// Finds a repository by name, ignoring ASCII case, or by path, across all projects in scope. The
// result is the path as the project stores it, not as the caller wrote it.
std::expected<std::string, std::string> repository_by_name(const std::vector<Project>& scope, const Session& caller,
                                                           std::string_view named) {
  std::vector<const Repository*> matches;
  std::vector<std::string> names;
  for (const Project& project : scope) {
    for (const Repository& repository : project.repositories) {
      // Gathered for every repository, matching or not, because the refusal for an unknown name
      // lists them all.
      names.push_back(repository.name);
      if (same_ascii_folded(repository.name, named) || fs::same_path_key(repository.path, named))
        matches.push_back(&repository);
    }
  }
  if (matches.empty())
    return std::unexpected("There is no repository called \"" + std::string(named) +
                           "\" in this project. It has: " + text::join(names, ", ") + ".");
  // A repository that belongs to two projects matches twice with the same path, which is no
  // ambiguity. Only matches in different folders are, and then the caller is asked for the path,
  // which tells them apart.
  const bool several_folders = std::ranges::any_of(
      matches, [&](const Repository* r) { return !fs::same_path_key(r->path, matches.front()->path); });
  if (several_folders) {
    std::vector<std::string> paths;
    for (const Repository* r : matches) paths.push_back(r->path);
    return std::unexpected("More than one repository is called \"" + std::string(named) +
                           "\": " + text::join(paths, ", ") + ". Name it by its path.");
  }
  // All matches share one folder by now, so the first can stand for them.
  const Repository& found = *matches.front();
  // An orchestrator of a single repository may name only its own. This comes after the lookup, so
  // a name that does not exist gets the answer listing what there is.
  if (caller.role == SessionRole::orchestrator && caller.level == OrchestratorLevel::repository &&
      !fs::same_path_key(found.path, caller.repo_path))
    return std::unexpected("You orchestrate " + caller.repo_name + " only; " + std::string(named) +
                           " belongs to its own orchestrator or the project's.");
  return found.path;
}

// An unknown id and a session outside the caller's scope get different refusals; only the first
// points to project_map.
std::expected<Session, std::string> session_in_reach(SessionsContext& sessions, const Session& caller,
                                                     std::string_view id) {
  auto found = find_session(*sessions.sessions, id);
  if (!found) return std::unexpected("There is no session " + std::string(id) + "; project_map lists them.");
  if (sessions_share_scope(sessions, caller, *found)) return *found;
  return std::unexpected("Session " + std::string(id) + " belongs to another project.");
}

std::string session_signature(SessionsContext& sessions, const Session& caller) {
  // The running model's name is used when one is known, otherwise the session's label. The id
  // follows in brackets either way, so sessions running the same model can be told apart.
  const auto running = session_pair_lookup(sessions.models.running_models, caller.id);
  const std::string first = running && running->model ? *running->model : caller.label;
  return first + " (" + caller.id + ")";
}

}  // namespace morvik::ide
