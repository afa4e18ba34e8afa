// find_repositories and remove_repository: finding a repository to add, and proposing to take one
// out of a project.
#include <algorithm>

#include "common/clock.hpp"
#include "common/fs/paths.hpp"
#include "common/json/value.hpp"
#include "common/text/ascii.hpp"
#include "common/text/join.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/inbox/agent_question.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/inbox/tool_shared.hpp"
#include "ide/mcp/tool_bodies.hpp"
#include "ide/projects/projects_context.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/sources/github_list.hpp"

namespace morvik::ide {
namespace {

// Caps the rows written out, not the count: with 35 matches the answer says "(35 match)", lists 30
// and asks for narrower words.
constexpr std::size_t k_github_shown = 30;

// The query's words in ASCII lower case, split at Unicode white space.
std::vector<std::string> search_words(std::string_view query) {
  std::vector<std::string> words;
  std::string word;
  for (std::size_t at = 0; at < query.size();) {
    // Moves by whole characters, because some white space takes several bytes: the ideographic
    // space U+3000 takes three, and none of them alone would be seen as white space.
    const std::size_t length = text::decode_utf8_at(query, at).length;
    const std::string_view character = query.substr(at, length);
    if (text::trim_white_space(character).empty()) {
      // exchange hands the word over and leaves an empty one for the next. The test before it
      // keeps a run of spaces from adding empty words: " Shop  API " gives "shop" and "api".
      if (!word.empty()) words.push_back(text::ascii_lower(std::exchange(word, {})));
    } else {
      word += character;
    }
    at += length;
  }
  // A query that does not end in white space still has its last word waiting here.
  if (!word.empty()) words.push_back(text::ascii_lower(word));
  return words;
}

// Each word may stand anywhere and in any order: "shop" and "api" match "API /src/shop". An empty
// list matches everything, so a call without a query lists every repository. `words` must already
// be in lower case, as search_words leaves them.
bool matches(const std::vector<std::string>& words, std::string_view searched) {
  const std::string lowered = text::ascii_lower(searched);
  return std::ranges::all_of(words, [&](const std::string& w) { return lowered.contains(w); });
}

}  // namespace

namespace tool_bodies {
namespace {

// Both may be left out, which lists everything on this computer and leaves GitHub alone.
struct FindArgs {
  std::string query;
  bool github = false;
};
const json::Record<FindArgs>& json_codec(json::Tag<FindArgs>) {
  static const auto codec = tool_arguments<FindArgs>("FindArgs")
                                .field("query", &FindArgs::query, json::lenient | json::defaulted)
                                .field("github", &FindArgs::github, json::lenient | json::defaulted);
  return codec;
}

struct RemoveArgs {
  std::string repository;
  std::optional<std::string> project;
};
const json::Record<RemoveArgs>& json_codec(json::Tag<RemoveArgs>) {
  static const auto codec = tool_arguments<RemoveArgs>("RemoveArgs")
                                .field("repository", &RemoveArgs::repository, k_text)
                                .field("project", &RemoveArgs::project, json::lenient | json::optional);
  return codec;
}

// Looks through the projects on this computer first, and goes on to GitHub only when asked.
// Repositories of projects outside the session's scope are listed too; the scope only decides
// which are marked "(this project)".
Answer find_repositories(const FindArgs& a, const ToolCallContext& call) {
  const auto words = search_words(a.query);
  const bool github = a.github;
  std::vector<std::string> in_scope;
  for (const Project& p : call.scope()) in_scope.push_back(p.name);
  std::string answer = "On this computer, in the IDE's projects:";
  bool any = false;
  const auto store = call.state<ProjectsStore>();
  const auto projects = store ? store->projects_snapshot() : ProjectsStore::Content{};
  // A project list that is absent or cannot be read counts as empty in this part, which then says
  // "none match".
  for (const Project& project : projects.value_or(std::vector<Project>{})) {
    const bool ours = std::ranges::find(in_scope, project.name) != in_scope.end();
    for (const Repository& repository : project.repositories) {
      // The words hold no white space, so the space between name and path keeps a word from
      // matching across the two.
      if (!matches(words, repository.name + " " + repository.path)) continue;
      answer += "\n- " + repository.name + " \u2014 " + repository.path + " \u2014 in \"" + project.name + "\"" +
                (ours ? " (this project)" : "");
      any = true;
    }
  }
  if (!any) answer += "\n- none match";
  if (!github)
    return answer +
           "\n(GitHub was not searched; ask with github: true when the person wants a repository from GitHub.)";
  const auto context = call.state<ProjectsContext>();
  if (!context) return std::unexpected(std::string(k_project_list_unavailable));
  // The listing takes a single project's name, so the first in scope stands for the session, or an
  // empty name when it has none.
  const GitHubRepositories listed = list_github_repositories(*context, in_scope.empty() ? "" : in_scope.front());
  // Pointers into `listed`, which is const and outlives them, so the rows need not be copied.
  std::vector<const GitHubRepositoryRow*> kept;
  for (const auto& row : listed.repos)
    if (matches(words, row.full_name + " " + row.description.value_or(""))) kept.push_back(&row);
  answer += "\nOn GitHub (" + std::to_string(kept.size()) + " match):";
  for (std::size_t i = 0; i < kept.size() && i < k_github_shown; ++i) {
    const GitHubRepositoryRow& row = *kept[i];
    answer += "\n- " + row.full_name + (row.is_private ? " (private)" : "") + " \u2014 through " + row.account;
    if (row.description) answer += " \u2014 " + *row.description;
    if (row.local) answer += " \u2014 already on this computer at " + *row.local;
  }
  if (kept.size() > k_github_shown) answer += "\n- \u2026 more; narrow the words.";
  // A problem on GitHub's side is added to the answer and does not refuse it, so the rows that did
  // arrive are still shown.
  for (const std::string& problem : listed.problems) answer += "\nGitHub, " + problem;
  return answer + "\nTo add one, call add_repository with its owner/name, or its folder when it is already here.";
}

// Changes nothing itself: it puts a card to the person and returns its question. The refusals come
// first, so a card is made only for a repository that is in the project and has no live sessions
// found in it.
Answer remove_repository(const RemoveArgs& a, const ToolCallContext& call) {
  const std::string& named = a.repository;
  auto project = session_project(call.scope(), a.project);
  if (!project) return std::unexpected(std::move(project.error()));
  const auto& repositories = project->repositories;
  const auto found = std::ranges::find_if(repositories, [&](const Repository& r) {
    // Takes the name in any ASCII case, or the folder's path. The first match wins.
    return text::ascii_lower(r.name) == text::ascii_lower(named) || fs::same_path_nocase(r.path, named);
  });
  if (found == repositories.end()) {
    std::vector<std::string> names;
    for (const Repository& r : repositories) names.push_back(r.name);
    return std::unexpected("There is no repository called \"" + named + "\" in \"" + project->name +
                           "\". It has: " + text::join(names, ", ") + ".");
  }
  const auto sessions = call.state<SessionRegistry>();
  const auto working = sessions ? live_session_ids_in_folder(*sessions, found->path) : std::vector<std::string>{};
  // Asked before the card is made, so the person is not shown a removal that could not be carried
  // out while agents work there.
  if (!working.empty())
    return std::unexpected(found->name + " has agents working in it (" + text::join(working, ", ") +
                           "); it cannot be taken out until they stop. Nothing was proposed.");
  const auto inbox = call.state<InboxStore>();
  if (!inbox) return std::unexpected(std::string("the inbox is unavailable"));
  // The counts tell how many repositories the project has before and after, such as 3 and 2. One
  // was found above, so the size is at least 1 and the unsigned subtraction cannot wrap. `source`
  // keeps what the agent wrote, while `path` and `name` come from the stored entry.
  StoredChange act{.action = "remove",
                   .project = project->name,
                   .source = named,
                   .path = found->path,
                   .name = found->name,
                   .reach_before = repositories.size(),
                   .reach_after = repositories.size() - 1};
  auto card = ask_person_about_act(*inbox, call.caller, std::move(act), now_secs());
  if (!card) return std::unexpected(std::move(card.error()));
  return "Proposed to the person (" + card->id + "): \"" + card->question +
         "\" Nothing changes until they tap Approve. The repository itself and every worktree stay as they are either "
         "way.";
}

}  // namespace

Answer find_repositories(const ToolCallContext& call) { return with_arguments(call, find_repositories); }
Answer remove_repository(const ToolCallContext& call) { return with_arguments(call, remove_repository); }

}  // namespace tool_bodies
}  // namespace morvik::ide
