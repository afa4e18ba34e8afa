#pragma once
// The repositories the person's GitHub accounts can see, asked of GitHub's own program `gh` once per
// account under that account's configuration, merged into one list with the folder that already
// holds each repository on this computer. The program never signs in itself and never sees a token.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fwd.hpp"
#include "ide/projects/projects_context.hpp"

namespace morvik::ide {

struct GitHubRepositoryRow {
  std::string account;        // the account's id
  std::string account_label;  // "GitHub · {label}"
  std::string full_name;      // owner/name
  std::optional<std::string> description;
  bool is_private = false;
  std::string updated;  // GitHub's time of the last update, as given
  std::string url;      // the clone address
  std::string web;
  std::optional<std::string> local;  // the folder here that already holds it
};

struct GitHubRepositories {
  std::vector<GitHubRepositoryRow> repos;
  std::vector<std::string> problems;  // "{account label}: {sentence}", one per account that failed
};

// Asks `gh api --paginate user/repos…` for every GitHub account in stored order, one after
// another and without a time limit, with GH_PROMPT_DISABLED=1, the account's variables, and
// GH_TOKEN/GITHUB_TOKEN of this program's own environment removed (each account answers as
// itself). Rows come account after account in `gh`'s order; a repository an earlier row already
// names (owner/name, ASCII case ignored) is skipped; unreadable lines are passed over. A failing
// account adds one problem: `gh` missing, not startable, not signed in, GitHub unreachable, or
// "GitHub didn't give the list: {first line of its error output}". Local folders come from the
// repositories of every project and the clone folder of `project`; an unreadable list only leaves
// them out. Never fails; blocks while git and `gh` run.
GitHubRepositories list_github_repositories(ProjectsContext& ctx, std::string_view project);

// {repos: [{account, accountLabel, fullName, description, private, updated, url, web, local}], problems}.
const json::Record<GitHubRepositoryRow>& json_codec(json::Tag<GitHubRepositoryRow>);
const json::Record<GitHubRepositories>& json_codec(json::Tag<GitHubRepositories>);

// The problem sentence for a `gh` run that ended with a non-zero code and `error_output`. Pure.
std::string gh_failure_sentence(std::string_view error_output);

}  // namespace morvik::ide
