/*
 * Helpers that the agents' tools call to resolve what an agent names and to phrase the answer.
 * Repository lookups go through one matcher, and the failing variant adds a sentence listing the
 * choices. The set-aside notice combines the names the person has set aside with the projects the
 * caller may see, then checks whether the path is one of their repositories. The remaining
 * functions turn optional values and text fragments into ready phrases.
 */
#include "ide/inbox/tool_shared.hpp"

#include <algorithm>

#include "common/fs/paths.hpp"
#include "common/text/ascii.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/projects/set_aside.hpp"
#include "ide/sessions/session_registry.hpp"

namespace morvik::ide {

std::optional<Repository> find_repository_by_name_or_path(const std::vector<Repository>& repositories,
                                                          std::string_view text) {
  const std::string wanted(text::trim_white_space(text));
  const std::string lower = text::ascii_lower(wanted);
  // The first match in list order wins. With "Shop" listed before "shop", the text " shop " gives
  // the first one. Names are compared in lower case, paths with the trimmed text as typed.
  for (const Repository& r : repositories)
    if (text::ascii_lower(r.name) == lower || fs::same_path_nocase(r.path, wanted)) return r;
  return std::nullopt;
}

std::expected<Repository, std::string> find_repository_in_project(const Project& project, std::string_view text) {
  if (auto found = find_repository_by_name_or_path(project.repositories, text)) return *found;
  std::string names;
  // The separator is added before every name but the first; a project without repositories ends in
  // "It has: ."
  for (const Repository& r : project.repositories) names += (names.empty() ? "" : ", ") + r.name;
  return std::unexpected("There is no repository called \"" + std::string(text) + "\" in \"" + project.name +
                         "\". It has: " + names + ".");
}

std::vector<std::string> live_session_ids_in_folder(SessionRegistry& registry, std::string_view folder) {
  std::vector<std::string> ids;
  // Orchestrators and terminals are left out even when their folder matches, as are sessions that
  // have ended.
  for (const Session& s : sessions_snapshot(registry))
    if (s.live && s.role != SessionRole::orchestrator && s.role != SessionRole::terminal &&
        fs::same_path_key(s.repo_path, folder))
      ids.push_back(s.id);
  return ids;
}

std::vector<Project> store_projects_in_scope(const ProjectsStore* projects, const Session& session) {
  if (!projects) return {};
  auto listed = projects->projects_snapshot();
  // An unavailable list gives the same empty answer as a missing store, so callers cannot tell the
  // two apart.
  if (!listed) return {};
  return projects_in_scope(std::move(*listed), session);
}

std::optional<std::string> set_aside_notice_for_path(SetAsideState* set_aside_projects, const ProjectsStore* projects,
                                                     const Session& caller, const std::filesystem::path& path) {
  const std::string place = text::lossy_utf8(path.native());
  std::vector<std::string> set_aside;
  if (set_aside_projects) {
    // Copies the names while the lock is held and lets it go before the projects are read. If the
    // lock is not obtained, the list stays empty and there is no notice.
    if (auto plain = set_aside_projects->plain.lock())
      for (const auto& entry : **plain) set_aside.push_back(entry.first);
  }
  if (set_aside.empty()) return std::nullopt;
  const auto in_scope = store_projects_in_scope(projects, caller);
  for (const std::string& name : set_aside) {
    for (const Project& p : in_scope) {
      // Exact comparison: setting "Atlas" aside says nothing about a project called "atlas".
      if (p.name != name) continue;
      if (std::ranges::any_of(p.repositories, [&](const Repository& r) { return fs::same_path_key(r.path, place); }))
        return "The person has set the orchestrator aside in " + name +
               " to work in a plain IDE, so nothing new starts there. Finish the step you are on and wait; they will "
               "bring you back.";
    }
  }
  return std::nullopt;
}

std::expected<AgentKind, std::string> agent_vendor_arg(const std::optional<std::string>& word) {
  if (!word) return AgentKind::claude;
  if (const auto kind = agent_kind_from_word(*word)) return *kind;
  return std::unexpected("There is no agent called " + *word + ".");
}

std::string join_optional_parts(const std::optional<std::string>& model, const std::optional<std::string>& effort) {
  if (model && effort) return ", on " + *model + " at " + *effort + " effort";
  if (model) return ", on " + *model;
  if (effort) return ", at " + *effort + " effort";
  return {};
}

void push_or_join_short_line(std::vector<std::string>& lines, std::string& buffer) {
  const std::string sentence(text::trim_white_space(buffer));
  // Emptied before the blank check, so a buffer of white space is cleared as well and adds no
  // line.
  buffer.clear();
  if (sentence.empty()) return;
  std::size_t words = 0;
  bool in_word = false;
  // Counts each step from white space into a word, on code points so that white space beyond ASCII
  // also separates words.
  for (const char32_t c : text::utf8_to_utf32(sentence)) {
    const bool white = text::is_white_space(c);
    if (!white && !in_word) ++words;
    in_word = !white;
  }
  // "It builds." has two words and joins the line before it; "Three words here." has three and
  // starts its own. A short sentence with no line before it also gets its own.
  if (!lines.empty() && words < 3)
    lines.back() += " " + sentence;
  else
    lines.push_back(sentence);
}

std::string goal_delivery_note(const std::optional<std::string>& project,
                               const std::optional<std::string>& orchestrator_id) {
  const std::string name = project.value_or("the project");
  // The presence of an id is what counts as running; the id itself is only quoted.
  const std::string state =
      orchestrator_id ? name + "'s orchestrator is running, as " + *orchestrator_id
                      : name + "'s orchestrator is not running: the IDE starts it, or keeps the goal until it runs";
  return "file_goal(project: \"" + name + "\", title: \"<the work>\", done_when: \"<what done looks like>\") — " +
         state;
}

}  // namespace morvik::ide
